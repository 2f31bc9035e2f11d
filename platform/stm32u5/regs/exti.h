#pragma once
// Extended interrupt controller: edge selection, pending flags, port selection and masks of lines 0..15.

#include <stdint.h>

namespace regs::exti {

constexpr uint32_t kBase = 0x46022000;
constexpr uint32_t kRtsr1 = kBase + 0x00;
constexpr uint32_t kFtsr1 = kBase + 0x04;
constexpr uint32_t kRpr1 = kBase + 0x0C;
constexpr uint32_t kFpr1 = kBase + 0x10;
constexpr uint32_t kExticr1 = kBase + 0x60; // four lines per register, a byte each
constexpr uint32_t kImr1 = kBase + 0x80;
constexpr uint32_t kFirstIrq = 11; // EXTI0; line n is IRQ 11 + n

} // namespace regs::exti

#pragma once
// Data watchpoint and trace unit: its cycle counter.

#include <stdint.h>

namespace regs::dwt {

constexpr uint32_t kBase = 0xE0001000;
constexpr uint32_t kCtrl = kBase + 0x00;
constexpr uint32_t kCyccnt = kBase + 0x04;

constexpr uint32_t kCtrlCyccntEna = 1u << 0;

} // namespace regs::dwt

#pragma once
// Instrumentation trace macrocell: stimulus ports and their enables.

#include <stdint.h>

namespace regs::itm {

constexpr uint32_t kBase = 0xE0000000;
constexpr uint32_t kStim0 = kBase + 0x000;
constexpr uint32_t kStim1 = kBase + 0x004;
constexpr uint32_t kTer = kBase + 0xE00;
constexpr uint32_t kTcr = kBase + 0xE80;

constexpr uint32_t kStimFifoReady = 1u << 0;

} // namespace regs::itm

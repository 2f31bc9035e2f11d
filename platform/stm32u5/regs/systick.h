#pragma once
// SysTick, the core's 24-bit down-counter.

#include <stdint.h>

namespace regs::systick {

constexpr uint32_t kBase = 0xE000E010;
constexpr uint32_t kCtrl = kBase + 0x00;
constexpr uint32_t kLoad = kBase + 0x04;
constexpr uint32_t kVal = kBase + 0x08;
constexpr uint32_t kCalib = kBase + 0x0C;

constexpr uint32_t kCtrlEnable = 1u << 0;
constexpr uint32_t kCtrlTickInt = 1u << 1;
constexpr uint32_t kCtrlClkSource = 1u << 2; // the core clock rather than the reference clock
constexpr uint32_t kCtrlCountFlag = 1u << 16;
constexpr uint32_t kLoadMask = 0xFFFFFFu;

} // namespace regs::systick

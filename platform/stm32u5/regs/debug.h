#pragma once
// Debug registers: the core's halting control and exception/monitor control, and the microcontroller's debug
// unit (DBGMCU).

#include <stdint.h>

namespace regs::debug {

constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDemcr = 0xE000EDFC;

constexpr uint32_t kDhcsrCDebugEn = 1u << 0;
constexpr uint32_t kDemcrTrcEna = 1u << 24;

constexpr uint32_t kDbgmcuBase = 0xE0044000;
constexpr uint32_t kDbgmcuSize = 0x100;
constexpr uint32_t kDbgmcuIdcode = kDbgmcuBase + 0x00;
constexpr uint32_t kDbgmcuCr = kDbgmcuBase + 0x04;

constexpr uint32_t kDbgmcuIdcodeStm32u5a5 = 0x10006482;
constexpr uint32_t kDbgmcuCrDbgStop = 1u << 1;
constexpr uint32_t kDbgmcuCrDbgStandby = 1u << 2;

} // namespace regs::debug

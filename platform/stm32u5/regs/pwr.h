/*
 * Absolute addresses and bits for the supply settings, with no base to add.
 */
#pragma once
// Power control registers: voltage scaling, boosters, USB supply.

#include <stdint.h>

namespace regs::pwr {

constexpr uint32_t kBase = 0x46020800;
constexpr uint32_t kVosr = kBase + 0x0C;
constexpr uint32_t kSvmcr = kBase + 0x10;
constexpr uint32_t kDbpr = kBase + 0x28;
constexpr uint32_t kUcpdr = kBase + 0x2C;
// VOSR holds these ready flags beside the enables in bits 18..20; a booster is ready only once its
// flag reads set after enabling.
constexpr uint32_t kVosrUsbBoostRdy = 1u << 13;
constexpr uint32_t kVosrBoostRdy = 1u << 14;
constexpr uint32_t kVosrVosRdy = 1u << 15;
constexpr uint32_t kVosrVosRange1 = 3u << 16;
constexpr uint32_t kVosrBoostEn = 1u << 18;
constexpr uint32_t kVosrUsbPwrEn = 1u << 19;
constexpr uint32_t kVosrUsbBoostEn = 1u << 20;
constexpr uint32_t kSvmcrUsv = 1u << 28;
constexpr uint32_t kDbprDbp = 1u << 0;
constexpr uint32_t kUcpdrDbdis = 1u << 0;

} // namespace regs::pwr

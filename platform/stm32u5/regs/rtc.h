/*
 * Absolute addresses, bits and unlock keys for setting and reading the calendar.
 */
#pragma once
// Real-time clock registers.

#include <stdint.h>

namespace regs::rtc {

constexpr uint32_t kBase = 0x46007800;
constexpr uint32_t kTr = kBase + 0x00;
constexpr uint32_t kDr = kBase + 0x04;
constexpr uint32_t kSsr = kBase + 0x08;
constexpr uint32_t kIcsr = kBase + 0x0C;
constexpr uint32_t kPrer = kBase + 0x10;
constexpr uint32_t kCr = kBase + 0x18;
constexpr uint32_t kWpr = kBase + 0x24;
constexpr uint32_t kIcsrInits = 1u << 4;
constexpr uint32_t kIcsrRsf = 1u << 5;
constexpr uint32_t kIcsrInitf = 1u << 6;
constexpr uint32_t kIcsrInit = 1u << 7;
// Written to WPR in the order key 1, key 2 to open the protected registers; a wrong value closes
// them again.
constexpr uint32_t kWprKey1 = 0xCA;
constexpr uint32_t kWprKey2 = 0x53;
constexpr uint32_t kWprLock = 0xFF;
// Both prescaler fields hold the divisor minus one: 127 and 255 divide 32768 Hz by 128 * 256 to 1
// Hz.
constexpr uint32_t kPrerAsyncShift = 16;
constexpr uint32_t kPrerPredivSMask = 0x7FFFu;

} // namespace regs::rtc

/*
 * Absolute addresses and field positions for sending audio frames from block A, covering its
 * clock, frame shape, slots and DMA requests.
 */
#pragma once
// Serial audio interface 1, block A.

#include <stdint.h>

namespace regs::sai {

constexpr uint32_t kSai1Base = 0x40015400;
constexpr uint32_t kAcr1 = kSai1Base + 0x04;
constexpr uint32_t kAcr2 = kSai1Base + 0x08;
constexpr uint32_t kAfrcr = kSai1Base + 0x0C;
constexpr uint32_t kAslotr = kSai1Base + 0x10;
constexpr uint32_t kAim = kSai1Base + 0x14;
constexpr uint32_t kCr1SaiEn = 1u << 16;
constexpr uint32_t kCr1Dmaen = 1u << 17;
constexpr uint32_t kCr1Ckstr = 1u << 9;
constexpr uint32_t kCr1MckdivShift = 20;
constexpr uint32_t kCr1MckdivMask = 0x3Fu << kCr1MckdivShift;
constexpr uint32_t kCr2FthQuarter = 1u;
// FRL, FSALL and NBSLOT each hold a count minus one, so a 32-bit frame is written as 31 and two
// slots as 1.
constexpr uint32_t kFrcrFrlShift = 0;
constexpr uint32_t kFrcrFsallShift = 8;
constexpr uint32_t kFrcrFsdef = 1u << 16;
constexpr uint32_t kFrcrFsoff = 1u << 18;
constexpr uint32_t kSlotrNbslotShift = 8;
constexpr uint32_t kSlotrSlotenShift = 16;
// DS is a code rather than a bit count: 4 selects 16-bit data.
constexpr uint32_t kCr1Ds16 = 4u << 5;
constexpr uint32_t kImOvrudrie = 1u << 0;

} // namespace regs::sai

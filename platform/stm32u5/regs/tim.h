#pragma once
// Timer registers (TIM1/TIM8 advanced and TIM2..TIM5 general-purpose share this layout).

#include <stdint.h>

namespace regs::tim {

constexpr uint32_t kTim5Base = 0x40000C00;
constexpr uint32_t kTim8Base = 0x40013400;
constexpr uint32_t kTim5Irq = 48;
constexpr uint32_t kTim8UpIrq = 52;
constexpr uint32_t kTim8CcIrq = 54;

constexpr uint32_t kCr1 = 0x00;
constexpr uint32_t kCr2 = 0x04;
constexpr uint32_t kSmcr = 0x08;
constexpr uint32_t kDier = 0x0C;
constexpr uint32_t kSr = 0x10;
constexpr uint32_t kEgr = 0x14;
constexpr uint32_t kCcmr1 = 0x18;
constexpr uint32_t kCcmr2 = 0x1C;
constexpr uint32_t kCcer = 0x20;
constexpr uint32_t kCnt = 0x24;
constexpr uint32_t kPsc = 0x28;
constexpr uint32_t kArr = 0x2C;
constexpr uint32_t kRcr = 0x30;
constexpr uint32_t kCcr1 = 0x34; // CCRn at kCcr1 + 4 * (n - 1), n = 1..4
constexpr uint32_t kBdtr = 0x44;

constexpr uint32_t kCr1Cen = 1u << 0;
constexpr uint32_t kCr1Opm = 1u << 3;
constexpr uint32_t kCr1Arpe = 1u << 7;
constexpr uint32_t kCr2MmsShift = 4;
constexpr uint32_t kCr2MmsUpdate = 2u << kCr2MmsShift;
constexpr uint32_t kSmcrSmsTrigger = 6u;
constexpr uint32_t kSmcrTsShift = 4; // TS[2:0]; TS[4:3] sit apart at bits 20..21
// Trigger selection values: ITR0..ITR3 are 0..3, ITR4.. start at 8.
constexpr uint32_t kTsItr4 = 8;
inline constexpr uint32_t smcr_ts(uint32_t ts) {
    return ((ts & 7u) << kSmcrTsShift) | ((ts >> 3) << 20);
}
constexpr uint32_t kDierUie = 1u << 0;
inline constexpr uint32_t dier_ccie(uint32_t channel) {
    return 1u << channel;
}
constexpr uint32_t kSrUif = 1u << 0;
inline constexpr uint32_t sr_ccif(uint32_t channel) {
    return 1u << channel;
}
constexpr uint32_t kEgrUg = 1u << 0;

// Output compare modes (OCxM).
constexpr uint32_t kOcModeToggle = 3;
constexpr uint32_t kOcModePwm1 = 6;
constexpr uint32_t kOcModePwm2 = 7;
// CCMR1/CCMR2 of channel n: preload and mode fields (OCxM bit 3 sits apart at bit 16 or 24).
inline constexpr uint32_t ccmr(uint32_t channel) {
    return channel <= 2 ? kCcmr1 : kCcmr2;
}
inline constexpr uint32_t ccmr_oc(uint32_t channel, uint32_t mode, bool preload) {
    uint32_t shift = ((channel - 1) % 2) * 8;
    return (((mode & 7u) << 4 | (preload ? 1u << 3 : 0u)) << shift) | ((mode >> 3) << (16 + shift));
}
constexpr uint32_t kCcmrChannelMask = 0x010000FFu; // of channel 1; shifted by 8 for channel 2
// CCER of channel n: enable and polarity of the output and of the complementary output.
inline constexpr uint32_t ccer_e(uint32_t channel) {
    return 1u << (4 * (channel - 1));
}
inline constexpr uint32_t ccer_p(uint32_t channel) {
    return 2u << (4 * (channel - 1));
}
inline constexpr uint32_t ccer_ne(uint32_t channel) {
    return 4u << (4 * (channel - 1));
}
inline constexpr uint32_t ccer_np(uint32_t channel) {
    return 8u << (4 * (channel - 1));
}
inline constexpr uint32_t ccr(uint32_t channel) {
    return kCcr1 + 4 * (channel - 1);
}
constexpr uint32_t kBdtrMoe = 1u << 15;

} // namespace regs::tim

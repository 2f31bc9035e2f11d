#pragma once
// NVIC registers of the core: enables, pending bits and one priority byte per device interrupt.

#include <stdint.h>

namespace regs::nvic {

constexpr uint32_t kIser = 0xE000E100;
constexpr uint32_t kIcer = 0xE000E180;
constexpr uint32_t kIspr = 0xE000E200;
constexpr uint32_t kIcpr = 0xE000E280;
constexpr uint32_t kIabr = 0xE000E300;
constexpr uint32_t kIpr = 0xE000E400;
constexpr uint32_t kPriorityShift = 4; // four implemented bits, in the upper nibble
constexpr uint32_t kLines = 141;       // device interrupts of the STM32U5
constexpr uint32_t kBanks = (kLines + 31) / 32;
constexpr uint32_t kBankBytes = 0x40; // each bit bank spans 16 words, implemented or not

inline constexpr uint32_t word(uint32_t base, uint32_t irq) {
    return base + 4 * (irq / 32);
}
inline constexpr uint32_t bit(uint32_t irq) {
    return 1u << (irq % 32);
}

} // namespace regs::nvic

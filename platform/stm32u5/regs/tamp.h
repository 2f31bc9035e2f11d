#pragma once
// Tamper and backup registers (TAMP): 32 backup registers in the backup domain.

#include <stdint.h>

namespace regs::tamp {

constexpr uint32_t kBase = 0x46007C00;
constexpr uint32_t kBkp0r = kBase + 0x100;
constexpr uint32_t kBackupCount = 32;

inline constexpr uint32_t backup(uint32_t index) {
    return kBkp0r + 4 * index;
}

} // namespace regs::tamp

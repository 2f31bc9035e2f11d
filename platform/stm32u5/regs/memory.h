#pragma once
// The memories: the flash array, SRAM, system memory with the bootloader, OTP and engineering bytes, and the
// backup SRAM.

#include <stdint.h>

namespace regs::memory {

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kFlashSize = 4u << 20;
constexpr uint32_t kSramBase = 0x20000000;
constexpr uint32_t kSramSize = 0x270000;
constexpr uint32_t kSystemMemoryBase = 0x0BF90000; // the bootloader first
constexpr uint32_t kSystemMemorySize = 0x20000;
constexpr uint32_t kBackupSramBase = 0x40036400;
constexpr uint32_t kBackupSramSize = 2048;

} // namespace regs::memory

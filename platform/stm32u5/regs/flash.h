#pragma once
// Embedded flash controller, non-secure registers, and the fixed addresses of the flash memories.

#include <stdint.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/memory.h"

constexpr uint32_t FLASH_REGS_BASE = 0x40022000;
constexpr uint32_t FLASH_ACR = FLASH_REGS_BASE + 0x00;
constexpr uint32_t FLASH_NSKEYR = FLASH_REGS_BASE + 0x08;
constexpr uint32_t FLASH_OPTKEYR = FLASH_REGS_BASE + 0x10;
constexpr uint32_t FLASH_NSSR = FLASH_REGS_BASE + 0x20;
constexpr uint32_t FLASH_NSCR = FLASH_REGS_BASE + 0x28;
constexpr uint32_t FLASH_OPTR = FLASH_REGS_BASE + 0x40;

constexpr uint32_t FLASH_ACR_LATENCY = 0xFu << 0;

constexpr uint32_t FLASH_NSSR_EOP = 1u << 0;
constexpr uint32_t FLASH_NSSR_OPERR = 1u << 1;
constexpr uint32_t FLASH_NSSR_PROGERR = 1u << 3;
constexpr uint32_t FLASH_NSSR_WRPERR = 1u << 4;
constexpr uint32_t FLASH_NSSR_PGAERR = 1u << 5;
constexpr uint32_t FLASH_NSSR_SIZERR = 1u << 6;
constexpr uint32_t FLASH_NSSR_PGSERR = 1u << 7;
constexpr uint32_t FLASH_NSSR_OPTWERR = 1u << 13;
constexpr uint32_t FLASH_NSSR_BSY = 1u << 16;
constexpr uint32_t FLASH_NSSR_WDW = 1u << 17;
// OPERR, PROGERR, WRPERR, PGAERR, SIZERR, PGSERR.
constexpr uint32_t FLASH_NSSR_ERRORS = FLASH_NSSR_OPERR | FLASH_NSSR_PROGERR | FLASH_NSSR_WRPERR |
                                       FLASH_NSSR_PGAERR | FLASH_NSSR_SIZERR | FLASH_NSSR_PGSERR;

constexpr uint32_t FLASH_NSCR_PG = 1u << 0;
constexpr uint32_t FLASH_NSCR_PER = 1u << 1;
constexpr uint32_t FLASH_NSCR_MER1 = 1u << 2;
constexpr uint32_t FLASH_NSCR_PNB_SHIFT = 3;
constexpr uint32_t FLASH_NSCR_PNB = 0xFFu << FLASH_NSCR_PNB_SHIFT;
constexpr uint32_t FLASH_NSCR_BKER = 1u << 11;
constexpr uint32_t FLASH_NSCR_BWR = 1u << 14;
constexpr uint32_t FLASH_NSCR_MER2 = 1u << 15;
constexpr uint32_t FLASH_NSCR_STRT = 1u << 16;
constexpr uint32_t FLASH_NSCR_OPTSTRT = 1u << 17;
constexpr uint32_t FLASH_NSCR_EOPIE = 1u << 24;
constexpr uint32_t FLASH_NSCR_ERRIE = 1u << 25;
constexpr uint32_t FLASH_NSCR_OBL_LAUNCH = 1u << 27;
constexpr uint32_t FLASH_NSCR_OPTLOCK = 1u << 30;
constexpr uint32_t FLASH_NSCR_LOCK = 1u << 31;

constexpr uint32_t FLASH_OPTR_PA15_PUPEN = 1u << 28;

constexpr uint32_t FLASH_KEY1 = 0x45670123;
constexpr uint32_t FLASH_KEY2 = 0xCDEF89AB;
constexpr uint32_t FLASH_OPT_KEY1 = 0x08192A3B;
constexpr uint32_t FLASH_OPT_KEY2 = 0x4C5D6E7F;

constexpr uint32_t FLASH_MEMORY_BASE = regs::memory::kFlashBase;
constexpr uint32_t FLASH_OTP_BASE = 0x0BFA0000;
// The chip's 96-bit unique id and the flash size in KiB (a 16-bit word), in the engineering bytes.
constexpr uint32_t FLASH_UID_BASE = 0x0BFA0700;
constexpr uint32_t FLASH_SIZE_DATA = 0x0BFA07A0;

// A 64-bit store into the flash memory: two word accesses, low word first, as the core issues it.
inline void flash_memory_write64(uint32_t address, uint64_t value) {
    bus_write32(address, (uint32_t)value);
    bus_write32(address + 4, (uint32_t)(value >> 32));
}

/*
 * Works out page counts, address ranges and page checks from the chip's size word, falling back to
 * 4 MiB when that word tells nothing.
 */
#include "targets/board/flash/flash_geometry.h"

#include "lib/runtime/check/check.h"
#include "platform/stm32u5/regs/flash.h"
#include "targets/board/flash/flash.h"

namespace {

constexpr uint32_t FLASH_PAGE_SIZE = 8192;
constexpr uint32_t FLASH_DEFAULT_SIZE_KB = 4096;
constexpr uint16_t FLASH_SIZE_DATA_UNREADABLE = 0xFFFF;
constexpr uint32_t FLASH_OTP_BLOCK_SIZE = 128;

} // namespace

uint16_t flash_size_data(void) {
    return bus_read16(FLASH_SIZE_DATA);
}

uint32_t flash_size_kb(void) {
    uint16_t kb = flash_size_data();
    return kb == FLASH_SIZE_DATA_UNREADABLE || kb == 0 ? FLASH_DEFAULT_SIZE_KB : kb;
}

uint32_t flash_pages_per_bank(void) {
    // Two banks of 8 KiB pages: 4096 KiB gives 256 pages per bank, 2048 KiB gives 128.
    return flash_size_kb() / 16;
}

uint32_t flash_page_count(void) {
    return flash_pages_per_bank() * 2;
}

void flash_check_page(uint8_t page) {
    // A size word of 0 does not skip the check; it is made against the 512 pages of the default
    // size.
    if (flash_size_data() != FLASH_SIZE_DATA_UNREADABLE) {
        mavo_check(page < flash_page_count());
    }
}

size_t mavo_hal_flash_get_base(void) {
    return FLASH_MEMORY_BASE;
}

size_t mavo_hal_flash_get_page_size(void) {
    return FLASH_PAGE_SIZE;
}

const void* mavo_hal_flash_get_free_end_address(void) {
    return (const void*)(uintptr_t)(FLASH_MEMORY_BASE + flash_size_kb() * 1024);
}

int16_t mavo_hal_flash_get_page_number(size_t address) {
    size_t end = FLASH_MEMORY_BASE + (size_t)flash_size_kb() * 1024;
    if (address < FLASH_MEMORY_BASE || address >= end) {
        return -1;
    }
    // An offset of 20000 bytes gives 20000 / 8192, page 2.
    return (int16_t)((address - FLASH_MEMORY_BASE) / FLASH_PAGE_SIZE);
}

uint32_t mavo_hal_flash_otp_get_block_address(MavoHalFlashOtpBlock block) {
    mavo_check(block >= MavoHalFlashOtpBlock1 && block <= MavoHalFlashOtpBlock4);
    // Blocks count from 1, so block 3 starts 256 bytes in.
    return FLASH_OTP_BASE + (uint32_t)(block - MavoHalFlashOtpBlock1) * FLASH_OTP_BLOCK_SIZE;
}

#pragma once
// Internal flash: geometry, page erase and programming, the OTP blocks, and the start-up fix of the option
// bytes. Every failure is fatal; nothing is returned to test.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MavoHalFlashOtpBlock1 = 1,
    MavoHalFlashOtpBlock2 = 2,
    MavoHalFlashOtpBlock3 = 3,
    MavoHalFlashOtpBlock4 = 4,
} MavoHalFlashOtpBlock;

size_t mavo_hal_flash_get_base(void);
size_t mavo_hal_flash_get_page_size(void);
// The end of the flash: nothing at its end is reserved.
const void* mavo_hal_flash_get_free_end_address(void);
// The page holding address, or -1 outside the flash.
int16_t mavo_hal_flash_get_page_number(size_t address);

void mavo_hal_flash_erase(uint8_t page);
// Erases the page and programs length (1..8192) bytes from its start; the rest of the page stays erased.
void mavo_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length);

// Clears the PA15 pull-up option bit if it is set; the option reload that follows resets the chip.
void mavo_hal_flash_init(void);

uint32_t mavo_hal_flash_otp_get_block_address(MavoHalFlashOtpBlock block);

void mavo_hal_flash_unlock(void);
void mavo_hal_flash_lock(void);
void mavo_hal_flash_ob_unlock(void);

#ifdef __cplusplus
}
#endif

#pragma once
// Flash geometry from the chip's size word, shared by the driver's parts.

#include <stdint.h>

// The size word in KiB as the chip holds it.
uint16_t flash_size_data(void);
// The size in KiB, 4 MiB when the size word is unreadable (0xFFFF or 0).
uint32_t flash_size_kb(void);
uint32_t flash_pages_per_bank(void);
uint32_t flash_page_count(void);
// Fatal unless page lies in the flash; skipped when the chip gives no size.
void flash_check_page(uint8_t page);

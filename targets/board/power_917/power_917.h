#pragma once
// Reset lines of the SiWx917 co-processor: reset (active low) and boot-select, sampled while reset is low.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Restarts the co-processor: into its serial bootloader when to_dfu, else into its firmware.
void mavo_hal_power_reset_917(bool to_dfu);

#ifdef __cplusplus
}
#endif

#pragma once
// The icons compiled into the program. 1-bit images carry a two-entry palette (transparent, white), the
// 4-bit one a sixteen-entry palette.

#include "platform/toolkit/image/lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

// Shown by the image and animation widgets when their file cannot be loaded.
extern const lv_image_dsc_t I_load_error_9x9;
// The failure screen's marks: the front display's in colour, the back display's in white.
extern const lv_image_dsc_t I_error_front_8x8;
extern const lv_image_dsc_t I_error_back_11x11;
// The install screen's mark on the back display.
extern const lv_image_dsc_t I_install_back_12x12;

#ifdef __cplusplus
}
#endif

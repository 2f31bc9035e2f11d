#include "platform/toolkit/image/lv_image_decoder.h"

// The system's binary image decoder replaces this; without it, only images in memory are drawn.
__attribute__((weak)) void lv_bin_decoder_init(void) {}

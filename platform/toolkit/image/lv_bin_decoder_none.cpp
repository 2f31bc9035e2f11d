// No binary image decoder: only images in memory are drawn.
#include "platform/toolkit/image/lv_image_decoder.h"

void lv_bin_decoder_init(void) {}

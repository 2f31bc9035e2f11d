/*
 * Tells an image descriptor from a file path by one byte read at src, so src must be readable
 * memory.
 */
#include "platform/toolkit/image/lv_image_dsc.h"

lv_image_src_t lv_image_src_get_type(const void* src) {
    if (src == nullptr) {
        return LV_IMAGE_SRC_UNKNOWN;
    }
    uint8_t first = *(const uint8_t*)src;
    if (first == LV_IMAGE_HEADER_MAGIC) {
        return LV_IMAGE_SRC_VARIABLE;
    }
    if (first >= 0x20 && first <= 0x7F) {
        return LV_IMAGE_SRC_FILE;
    }
    return LV_IMAGE_SRC_UNKNOWN;
}

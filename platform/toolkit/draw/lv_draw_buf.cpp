/*
 * Computes row sizes and describes memory owned by the caller as a pixel buffer, once its size has
 * been checked.
 */
#include "platform/toolkit/draw/lv_draw_buf.h"

#include <cstring>

uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t cf) {
    // Bits are rounded up to whole bytes: 10 pixels take 2 bytes at 1 bit each and 30 bytes at 24
    // bits.
    return (w * lv_color_format_get_bpp(cf) + 7) / 8;
}

lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf,
                             uint32_t stride, void* data, uint32_t data_size) {
    if (stride == 0) {
        stride = lv_draw_buf_width_to_stride(w, cf);
    }
    uint64_t needed = (uint64_t)stride * h + lv_color_format_get_palette_size(cf) * sizeof(lv_color32_t);
    // Width, height and stride must fit the header's 16-bit fields. On failure draw_buf is left
    // untouched.
    if (data == nullptr || w > UINT16_MAX || h > UINT16_MAX || stride > UINT16_MAX || needed > data_size ||
        stride < lv_draw_buf_width_to_stride(w, cf)) {
        return LV_RESULT_INVALID;
    }
    memset(draw_buf, 0, sizeof(*draw_buf));
    draw_buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    draw_buf->header.cf = cf;
    draw_buf->header.w = (uint16_t)w;
    draw_buf->header.h = (uint16_t)h;
    draw_buf->header.stride = (uint16_t)stride;
    draw_buf->data_size = data_size;
    draw_buf->data = (uint8_t*)data;
    return LV_RESULT_OK;
}

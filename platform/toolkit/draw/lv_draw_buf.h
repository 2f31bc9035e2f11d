#pragma once

// A pixel buffer with its image header, so it can be both drawn into (as a layer's target) and drawn
// from (as an image source: the leading fields match lv_image_dsc_t).

#include "platform/toolkit/image/lv_image_dsc.h"
#include "platform/toolkit/misc/lv_types.h"

#include <cstddef>
#include <cstdint>

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    uint8_t* data;
    void* unaligned_data; // what the buffer's owner allocated, when it is not data itself
} lv_draw_buf_t;

static_assert(offsetof(lv_draw_buf_t, header) == offsetof(lv_image_dsc_t, header));
static_assert(offsetof(lv_draw_buf_t, data_size) == offsetof(lv_image_dsc_t, data_size));
static_assert(offsetof(lv_draw_buf_t, data) == offsetof(lv_image_dsc_t, data));

// Bytes per row of a w-pixel row in format cf.
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t cf);

// Describes the caller's memory as a w x h buffer in format cf; stride 0 takes the natural stride. Fails
// when data_size is smaller than stride x h (plus the palette of an indexed format).
lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf,
                             uint32_t stride, void* data, uint32_t data_size);

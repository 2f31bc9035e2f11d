#pragma once
// A toolkit display that renders whole frames into a buffer of the caller's in direct mode and hands each
// to flush; for the display fixtures of the toolkit's host tests and of tests of the image.

#include "platform/toolkit/lvgl.h"

#include <cstdint>
#include <vector>

namespace vtest {

inline lv_display_t* create_buffer_display(int32_t w, int32_t h, lv_color_format_t cf,
                                           std::vector<uint8_t>& buffer, lv_display_flush_cb_t flush,
                                           void* user_data) {
    lv_display_t* display = lv_display_create(w, h);
    lv_display_set_user_data(display, user_data);
    lv_display_set_color_format(display, cf);
    lv_display_set_flush_cb(display, flush);
    buffer.resize((size_t)w * h * lv_color_format_get_size(cf));
    lv_display_set_buffers(display, buffer.data(), nullptr, (uint32_t)buffer.size(),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    return display;
}

} // namespace vtest

/*
 * Starts the toolkit with one display that draws into a buffer, counts frames in a static flush
 * callback that finds its fixture through the display's user data, and reads pixels back by row
 * and column.
 */
#include "tests/lib/lvgl_addons/support/board_display.h"

#include "lib/runtime/thread/kernel_services.h"
#include "tests/platform/toolkit/buffer_display.h"

namespace vtest {

BoardDisplay::BoardDisplay(int32_t w, int32_t h, lv_color_format_t cf) {
    lv_tick_set_cb(mavo_get_tick);
    lv_init();
    display_ = create_buffer_display(w, h, cf, buffer_, flush, this);
}

void BoardDisplay::flush(lv_display_t* disp, const lv_area_t*, uint8_t*) {
    static_cast<BoardDisplay*>(lv_display_get_user_data(disp))->frames_++;
    lv_display_flush_ready(disp);
}

uint8_t BoardDisplay::grey(int32_t x, int32_t y) const {
    return buffer_.at((size_t)y * lv_display_get_horizontal_resolution(display_) + x);
}

lv_color_t BoardDisplay::rgb(int32_t x, int32_t y) const {
    // Three bytes a pixel: at a width of 72, pixel (35, 1) starts at (72 + 35) * 3 = 321.
    size_t at = ((size_t)y * lv_display_get_horizontal_resolution(display_) + x) * 3;
    return lv_color_t{buffer_.at(at), buffer_.at(at + 1), buffer_.at(at + 2)};
}

} // namespace vtest

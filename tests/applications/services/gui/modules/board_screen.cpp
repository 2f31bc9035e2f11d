/*
 * Runs the toolkit on a simulated clock, with one display that renders into a buffer the object
 * owns. The constructor starts the toolkit and hands it that buffer, advance() moves the clock and
 * lets due timers run, and the pixel readers go through frame() to the last rendered state. The
 * clock is static because the tick callback takes no context.
 */
#include "tests/applications/services/gui/modules/board_screen.h"

namespace vtest {

uint32_t BoardScreen::clock_ = 0;

BoardScreen::BoardScreen(int32_t w, int32_t h, lv_color_format_t cf) : cf_(cf) {
    clock_ = 1000;
    lv_tick_set_cb(tick);
    lv_init();
    display_ = lv_display_create(w, h);
    lv_display_set_color_format(display_, cf);
    lv_display_set_flush_cb(display_, flush);
    buffer_.resize(static_cast<size_t>(w) * h * lv_color_format_get_size(cf));
    // Direct mode keeps each pixel at its screen position, so the buffer must hold a whole frame:
    // 72 x 16 in RGB888 is 3456 bytes.
    lv_display_set_buffers(display_, buffer_.data(), nullptr, static_cast<uint32_t>(buffer_.size()),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_obj_set_style_bg_color(screen(), lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(screen(), LV_OPA_COVER, LV_PART_MAIN);
}

BoardScreen::~BoardScreen() {
    lv_deinit();
    lv_tick_set_cb(nullptr);
}

uint32_t BoardScreen::tick() {
    return clock_;
}

void BoardScreen::flush(lv_display_t* disp, const lv_area_t*, uint8_t*) {
    // The pixels are already in place; without this call the toolkit would go on waiting for the
    // flush to end.
    lv_display_flush_ready(disp);
}

void BoardScreen::advance(uint32_t ms) {
    // Single steps let a timer run at its own millisecond instead of once after the whole jump.
    for (uint32_t i = 0; i < ms; i++) {
        clock_++;
        lv_timer_handler();
    }
}

FramePixels BoardScreen::frame() const {
    return FramePixels(buffer_, lv_display_get_horizontal_resolution(display_), cf_);
}

int32_t BoardScreen::bright_in_row(int32_t y) const {
    int32_t count = 0;
    for (int32_t x = 0; x < lv_display_get_horizontal_resolution(display_); x++) {
        count += frame().level(x, y) >= 128;
    }
    return count;
}

lv_area_t coords_of(const lv_obj_t* obj) {
    lv_area_t area;
    lv_obj_get_coords(obj, &area);
    return area;
}

} // namespace vtest

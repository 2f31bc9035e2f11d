/*
 * Runs the toolkit on a clock that moves only by hand and reads rendered pixels back from a
 * vector. The flush callback finds its fixture through the display's user data, accepts whole
 * frames only and counts them.
 */
#include "tests/platform/toolkit/core/toolkit_display.h"

#include "tests/platform/toolkit/buffer_display.h"

#include <stdexcept>

namespace vtest {

uint32_t ToolkitDisplay::clock_ = 0;

ToolkitDisplay::ToolkitDisplay(int32_t w, int32_t h, lv_color_format_t cf) : cf_(cf) {
    // The clock is shared by all instances, so each one restarts it at the same value.
    clock_ = 1000;
    lv_tick_set_cb(tick);
    lv_init();
    display_ = create_buffer_display(w, h, cf, buffer_, flush, this);
}

ToolkitDisplay::~ToolkitDisplay() {
    // The toolkit stops first, while its clock callback is still set.
    lv_deinit();
    lv_tick_set_cb(nullptr);
}

uint32_t ToolkitDisplay::tick() {
    return clock_;
}

void ToolkitDisplay::flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map) {
    auto* self = (ToolkitDisplay*)lv_display_get_user_data(disp);
    // Area ends are inclusive: a 72 x 16 display must flush (0,0) to (71,15).
    if (px_map != self->buffer_.data() || area->x1 != 0 || area->y1 != 0 ||
        area->x2 != lv_display_get_horizontal_resolution(disp) - 1 ||
        area->y2 != lv_display_get_vertical_resolution(disp) - 1) {
        throw std::logic_error("a flush that is not the whole frame");
    }
    self->frames_++;
    // Without this release the next frame would be held back.
    lv_display_flush_ready(disp);
}

void ToolkitDisplay::advance(uint32_t ms) {
    // Single steps let a 1 ms timer fall due at each millisecond instead of once after a jump.
    for (uint32_t i = 0; i < ms; i++) {
        clock_++;
        lv_timer_handler();
    }
}

uint8_t ToolkitDisplay::grey(int32_t x, int32_t y) const {
    int32_t w = lv_display_get_horizontal_resolution(display_);
    return buffer_.at((size_t)y * w + x);
}

lv_color_t ToolkitDisplay::rgb(int32_t x, int32_t y) const {
    int32_t w = lv_display_get_horizontal_resolution(display_);
    // Three bytes a pixel, blue first, without row padding: at width 72, pixel (60,10) starts at
    // (10 * 72 + 60) * 3 = 2340.
    size_t at = ((size_t)y * w + x) * 3;
    return lv_color_t{buffer_.at(at), buffer_.at(at + 1), buffer_.at(at + 2)};
}

uint8_t ToolkitDisplay::level(int32_t x, int32_t y) const {
    return cf_ == LV_COLOR_FORMAT_L8 ? grey(x, y) : lv_color_luminance(rgb(x, y));
}

std::string ToolkitDisplay::shape(const lv_area_t& area) const {
    std::string out;
    for (int32_t y = area.y1; y <= area.y2; y++) {
        for (int32_t x = area.x1; x <= area.x2; x++) {
            uint8_t v = level(x, y);
            // Level 63 gives '.', 64 and 191 give '+', 192 gives '#'.
            out += v < 64 ? '.' : v < 192 ? '+' : '#';
        }
        out += '\n';
    }
    return out;
}

const lv_font_t* block_font() {
    static const FixtureFont font = [] {
        std::vector<FixtureGlyph> glyphs;
        for (uint32_t c = 0x21; c < 0x7F; c++) {
            glyphs.push_back({c, 4, 0, 0, {"111", "111", "111", "111", "111"}});
        }
        glyphs.push_back({' ', 3, 0, 0, {}});
        return FixtureFont(1, 7, 1, glyphs);
    }();
    return font.font();
}

lv_area_t coords_of(const lv_obj_t* obj) {
    lv_area_t area;
    lv_obj_get_coords(obj, &area);
    return area;
}

} // namespace vtest

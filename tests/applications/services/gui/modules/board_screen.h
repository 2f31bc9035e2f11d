#pragma once
// The image's toolkit on one display of the test's own, for widget tests that run on the virtual board: the
// frame renders into a buffer the fixture owns. Built inside a kernel test body; one at a time.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "applications/services/gui/modules/widget/widget.h"
#include "platform/toolkit/lvgl.h"
#include "tests/platform/toolkit/frame_pixels.h"

namespace vtest {

class BoardScreen {
  public:
    BoardScreen(int32_t w, int32_t h, lv_color_format_t cf);
    ~BoardScreen();
    BoardScreen(const BoardScreen&) = delete;
    BoardScreen& operator=(const BoardScreen&) = delete;

    lv_obj_t* screen() { return lv_display_get_screen_active(display_); }
    // The screen as the parent of widgets, as a layer root is.
    Widget* root() { return reinterpret_cast<Widget*>(screen()); }
    // Lays out, renders and flushes at once.
    void refresh() { lv_refr_now(display_); }
    // Moves the toolkit's clock on by ms, running its timers at every millisecond.
    void advance(uint32_t ms);

    uint8_t grey(int32_t x, int32_t y) const { return frame().grey(x, y); }
    lv_color_t rgb(int32_t x, int32_t y) const { return frame().rgb(x, y); }
    // Rows y1..y2 of columns x1..x2: '.' dark (level below 64), '+' mid, '#' bright.
    std::string shape(const lv_area_t& area) const { return frame().shape(area); }
    // The columns of row y at or above level 128.
    int32_t bright_in_row(int32_t y) const;

  private:
    static uint32_t tick();
    static void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);
    FramePixels frame() const;

    static uint32_t clock_;
    lv_display_t* display_ = nullptr;
    lv_color_format_t cf_;
    std::vector<uint8_t> buffer_;
};

lv_area_t coords_of(const lv_obj_t* obj);
inline lv_area_t coords_of(Widget* widget) {
    return coords_of(reinterpret_cast<const lv_obj_t*>(widget));
}

} // namespace vtest

inline bool operator==(const lv_area_t& a, const lv_area_t& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

inline void PrintTo(const lv_area_t& a, std::ostream* os) {
    *os << "(" << a.x1 << "," << a.y1 << ")-(" << a.x2 << "," << a.y2 << ")";
}

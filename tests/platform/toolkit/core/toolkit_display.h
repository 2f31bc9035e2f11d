#pragma once
// The toolkit started for one test on a clock of the test's own, with one display that renders into a
// buffer the fixture owns and counts the frames it flushes. One at a time: the toolkit is global.

#include "platform/toolkit/lvgl.h"
#include "tests/platform/toolkit/fixture_font.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vtest {

class ToolkitDisplay {
  public:
    ToolkitDisplay(int32_t w, int32_t h, lv_color_format_t cf);
    ~ToolkitDisplay();
    ToolkitDisplay(const ToolkitDisplay&) = delete;
    ToolkitDisplay& operator=(const ToolkitDisplay&) = delete;

    lv_display_t* display() { return display_; }
    lv_obj_t* screen() { return lv_display_get_screen_active(display_); }

    // Moves the clock on by ms, running the timer handler at every millisecond.
    void advance(uint32_t ms);
    static uint32_t now() { return clock_; }
    // Moves the clock on without running anything.
    static void step_clock(uint32_t ms) { clock_ += ms; }
    // Lays out, renders and flushes at once.
    void refresh() { lv_refr_now(display_); }
    int frames() const { return frames_; }
    // The frame buffer itself, for writing behind the toolkit's back.
    std::vector<uint8_t>& pixels() { return buffer_; }

    // Pixels of the last flushed frame.
    uint8_t grey(int32_t x, int32_t y) const;
    lv_color_t rgb(int32_t x, int32_t y) const;
    // The frame's rows x1..x2 of y1..y2 as characters: '.' dark (level below 64), '+' mid, '#' bright.
    std::string shape(const lv_area_t& area) const;

  private:
    static uint32_t tick();
    static void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);
    uint8_t level(int32_t x, int32_t y) const;

    static uint32_t clock_;
    lv_display_t* display_ = nullptr;
    lv_color_format_t cf_;
    std::vector<uint8_t> buffer_;
    int frames_ = 0;
};

// A font of 3 x 5 blocks: every letter, digit and sign advances 4 pixels, a space 3; lines 7 high with the
// base line 1 above the bottom.
const lv_font_t* block_font();

// Coordinates of an object after the layout.
lv_area_t coords_of(const lv_obj_t* obj);

} // namespace vtest

// Areas compare and print in test expectations.
inline bool operator==(const lv_area_t& a, const lv_area_t& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

inline void PrintTo(const lv_area_t& a, std::ostream* os) {
    *os << "(" << a.x1 << "," << a.y1 << ")-(" << a.x2 << "," << a.y2 << ")";
}

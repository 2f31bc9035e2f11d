#pragma once
// The image's toolkit started on a test's kernel task, with one display that renders into a buffer the
// fixture owns. Made inside the body of run_kernel_test; one at a time, since the toolkit is global.

#include "platform/toolkit/lvgl.h"

#include <cstdint>
#include <vector>

namespace vtest {

class BoardDisplay {
  public:
    BoardDisplay(int32_t w, int32_t h, lv_color_format_t cf);
    BoardDisplay(const BoardDisplay&) = delete;
    BoardDisplay& operator=(const BoardDisplay&) = delete;

    lv_display_t* display() { return display_; }
    lv_obj_t* screen() { return lv_display_get_screen_active(display_); }
    // Lays out, renders and flushes at once.
    void refresh() { lv_refr_now(display_); }
    int frames() const { return frames_; }

    // Pixels of the last flushed frame.
    uint8_t grey(int32_t x, int32_t y) const;
    lv_color_t rgb(int32_t x, int32_t y) const;

  private:
    static void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);

    lv_display_t* display_ = nullptr;
    std::vector<uint8_t> buffer_;
    int frames_ = 0;
};

} // namespace vtest

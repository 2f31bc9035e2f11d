#pragma once
// A draw target for renderer tests: an owned pixel buffer behind a layer, read back pixel by pixel.

#include "platform/toolkit/draw/lv_draw.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

class ToolkitCanvas {
  public:
    // A w x h buffer in format cf (RGB888, L8 or ARGB8888) showing the display area from (x, y), cleared to
    // 0.
    ToolkitCanvas(int32_t w, int32_t h, lv_color_format_t cf, int32_t x = 0, int32_t y = 0);
    ToolkitCanvas(const ToolkitCanvas&) = delete;
    ToolkitCanvas& operator=(const ToolkitCanvas&) = delete;

    lv_layer_t* layer() { return &layer_; }
    void set_clip(const lv_area_t& clip) { layer_._clip_area = clip; }

    // Pixels by display position.
    uint8_t grey(int32_t x, int32_t y) const;
    lv_color_t rgb(int32_t x, int32_t y) const;
    uint8_t alpha(int32_t x, int32_t y) const; // ARGB8888 only
    std::vector<uint8_t>& bytes() { return pixels_; }

    // One character a pixel, rows split by '\n': '.' for a grey (or green) level below 64, '+' below
    // 192, '#' from 192 on. For comparing shapes.
    std::string shape() const;

  private:
    const uint8_t* at(int32_t x, int32_t y) const;

    std::vector<uint8_t> pixels_;
    lv_draw_buf_t buf_{};
    lv_layer_t layer_{};
};

} // namespace vtest

#pragma once
// Reading a rendered frame: one RGB888 (blue, green, red) or L8 buffer, row after row. Header-only, so that
// tests on the host toolkit and tests on the image's toolkit both use it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_color.h"

namespace vtest {

class FramePixels {
  public:
    FramePixels(const std::vector<uint8_t>& buffer, int32_t width, lv_color_format_t cf)
        : buffer_(buffer), width_(width), cf_(cf) {}

    uint8_t grey(int32_t x, int32_t y) const { return buffer_.at(static_cast<size_t>(y) * width_ + x); }
    lv_color_t rgb(int32_t x, int32_t y) const {
        size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
        return lv_color_t{buffer_.at(at), buffer_.at(at + 1), buffer_.at(at + 2)};
    }
    uint8_t level(int32_t x, int32_t y) const {
        return cf_ == LV_COLOR_FORMAT_L8 ? grey(x, y) : lv_color_luminance(rgb(x, y));
    }
    // Rows y1..y2 of columns x1..x2: '.' dark (level below 64), '+' mid, '#' bright.
    std::string shape(const lv_area_t& area) const {
        std::string out;
        for (int32_t y = area.y1; y <= area.y2; y++) {
            for (int32_t x = area.x1; x <= area.x2; x++) {
                uint8_t v = level(x, y);
                out += v < 64 ? '.' : v < 192 ? '+' : '#';
            }
            out += '\n';
        }
        return out;
    }

  private:
    const std::vector<uint8_t>& buffer_;
    int32_t width_;
    lv_color_format_t cf_;
};

} // namespace vtest

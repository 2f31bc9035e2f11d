/*
 * Gives renderer tests a layer over memory they own and reads the result back by display position.
 * The constructor binds pixels, draw buffer and layer together; every reader then goes through at,
 * which checks the bounds and turns a position into a byte address, while grey, rgb and shape
 * adapt to the layer's colour format.
 */
#include "tests/platform/toolkit/toolkit_canvas.h"

#include <stdexcept>

namespace vtest {

ToolkitCanvas::ToolkitCanvas(int32_t w, int32_t h, lv_color_format_t cf, int32_t x, int32_t y)
    : pixels_((size_t)w * h * lv_color_format_get_size(cf)) {
    // Stride 0 leaves the row length to the toolkit, so later reads must use the stride in the
    // buffer's header.
    if (lv_draw_buf_init(&buf_, w, h, cf, 0, pixels_.data(), (uint32_t)pixels_.size()) != LV_RESULT_OK) {
        throw std::invalid_argument("canvas buffer");
    }
    lv_layer_init(&layer_, &buf_, x, y);
}

const uint8_t* ToolkitCanvas::at(int32_t x, int32_t y) const {
    const lv_area_t& area = layer_.buf_area;
    if (x < area.x1 || x > area.x2 || y < area.y1 || y > area.y2) {
        throw std::out_of_range("pixel outside the canvas");
    }
    // Positions are relative to the layer's origin: with RGB888 and an origin of (10, 0), pixel
    // (12, 1) lies one stride plus 2 * 3 bytes in.
    return pixels_.data() + (size_t)(y - area.y1) * buf_.header.stride +
           (size_t)(x - area.x1) * lv_color_format_get_size(layer_.color_format);
}

uint8_t ToolkitCanvas::grey(int32_t x, int32_t y) const {
    if (layer_.color_format != LV_COLOR_FORMAT_L8) {
        return lv_color_luminance(rgb(x, y));
    }
    return *at(x, y);
}

lv_color_t ToolkitCanvas::rgb(int32_t x, int32_t y) const {
    const uint8_t* px = at(x, y);
    if (layer_.color_format == LV_COLOR_FORMAT_L8) {
        return lv_color_make(px[0], px[0], px[0]);
    }
    // Colour bytes are stored blue first, while lv_color_make takes red first.
    return lv_color_make(px[2], px[1], px[0]);
}

uint8_t ToolkitCanvas::alpha(int32_t x, int32_t y) const {
    return at(x, y)[3];
}

std::string ToolkitCanvas::shape() const {
    std::string out;
    const lv_area_t& area = layer_.buf_area;
    for (int32_t y = area.y1; y <= area.y2; ++y) {
        for (int32_t x = area.x1; x <= area.x2; ++x) {
            uint8_t level = layer_.color_format == LV_COLOR_FORMAT_L8 ? grey(x, y) : rgb(x, y).green;
            out += level < 64 ? '.' : level < 192 ? '+' : '#';
        }
        out += '\n';
    }
    return out;
}

} // namespace vtest

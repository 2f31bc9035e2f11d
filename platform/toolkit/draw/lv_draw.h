#pragma once

// The software renderer: draws rectangles, text and images into a layer's buffer at once. Every
// coordinate is in the display's space; the layer says which part of that space its buffer holds and
// where drawing is allowed.

#include "platform/toolkit/draw/lv_draw_buf.h"
#include "platform/toolkit/draw/lv_draw_image.h"
#include "platform/toolkit/draw/lv_draw_label.h"
#include "platform/toolkit/draw/lv_draw_rect.h"
#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_color.h"

// A draw target. Formats: LV_COLOR_FORMAT_RGB888 and LV_COLOR_FORMAT_L8 (colours drawn as their
// luminance) and ARGB8888 (canvases: drawn over what they hold, alpha included).
struct lv_layer_t {
    lv_draw_buf_t* draw_buf;
    lv_area_t buf_area;             // the display area the buffer holds; its top left is byte 0
    lv_color_format_t color_format; // that of draw_buf
    lv_area_t _clip_area;           // drawing stays inside this area (and inside buf_area)
};

// Points the layer at a whole buffer placed at (x, y), with the clip area covering it.
void lv_layer_init(lv_layer_t* layer, lv_draw_buf_t* draw_buf, int32_t x, int32_t y);

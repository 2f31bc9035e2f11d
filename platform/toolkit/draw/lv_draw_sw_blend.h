#pragma once

// Pixel writing shared by the renderers: where a drawing may go, and blending one colour into one pixel
// of the layer's buffer in its format.

#include "platform/toolkit/draw/lv_draw.h"

// The part of area that may be drawn: inside the layer's clip area and its buffer. False when none.
bool lv_draw_sw_clip(const lv_layer_t* layer, const lv_area_t* area, lv_area_t* drawable);

// Mixes colour at opa over the pixel at display position (x, y), which must be drawable.
void lv_draw_sw_blend_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa);

// a x b / 255, rounded: the product of two opacities.
static inline lv_opa_t lv_draw_sw_opa_mul(uint32_t a, uint32_t b) {
    return (lv_opa_t)((a * b + 127) / 255);
}

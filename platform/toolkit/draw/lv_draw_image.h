#pragma once

// Images: drawn at the top left of the area, from a descriptor in memory or from a file through the
// image decoders. Source formats I1, I2, I4, I8 (palette), L8, RGB888, ARGB8888 and XRGB8888.

#include "platform/toolkit/image/lv_image_dsc.h"
#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_color.h"

#include <cstdint>

struct lv_layer_t;

typedef struct {
    const void* src; // an lv_image_dsc_t, a draw buffer or a file path
    lv_opa_t opa;
    lv_color_t recolor; // mixed into every pixel by recolor_opa
    lv_opa_t recolor_opa;
} lv_draw_image_dsc_t;

// Opaque, no recolour; source unset.
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);

// Nothing is drawn when the source cannot be decoded.
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);

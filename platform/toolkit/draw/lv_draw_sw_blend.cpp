/*
 * Maps display coordinates onto a layer's buffer and mixes single pixels into it. A layer is set
 * up first, a renderer then clips its area once, and the pixel writer is called for positions
 * inside the result without checking them again.
 */
#include "platform/toolkit/draw/lv_draw_sw_blend.h"

void lv_layer_init(lv_layer_t* layer, lv_draw_buf_t* draw_buf, int32_t x, int32_t y) {
    layer->draw_buf = draw_buf;
    layer->color_format = (lv_color_format_t)draw_buf->header.cf;
    // Areas include their last pixel, hence the - 1: a buffer 100 wide at x = 20 covers 20..119.
    lv_area_set(&layer->buf_area, x, y, x + draw_buf->header.w - 1, y + draw_buf->header.h - 1);
    layer->_clip_area = layer->buf_area;
}

bool lv_draw_sw_clip(const lv_layer_t* layer, const lv_area_t* area, lv_area_t* drawable) {
    lv_area_t clip;
    if (!lv_area_intersect(&clip, &layer->_clip_area, &layer->buf_area)) {
        return false;
    }
    return lv_area_intersect(drawable, area, &clip);
}

static uint8_t blend_channel(uint8_t src, uint8_t dst, lv_opa_t opa) {
    // Adding 127 rounds to nearest; opacity 255 returns src exactly and 0 returns dst.
    return (uint8_t)(((uint32_t)src * opa + (uint32_t)dst * (255u - opa) + 127u) / 255u);
}

void lv_draw_sw_blend_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa) {
    if (opa < LV_OPA_MIN) {
        return;
    }
    if (opa >= LV_OPA_MAX) {
        opa = LV_OPA_COVER;
    }
    lv_draw_buf_t* buf = layer->draw_buf;
    // The stride is in bytes, so rows may be padded.
    uint8_t* row = buf->data + (uint32_t)(y - layer->buf_area.y1) * buf->header.stride;
    uint32_t column = (uint32_t)(x - layer->buf_area.x1);
    switch (layer->color_format) {
    case LV_COLOR_FORMAT_L8: {
        uint8_t* px = row + column;
        *px = blend_channel(lv_color_luminance(color), *px, opa);
        break;
    }
    case LV_COLOR_FORMAT_RGB888: {
        uint8_t* px = row + column * 3;
        px[0] = blend_channel(color.blue, px[0], opa);
        px[1] = blend_channel(color.green, px[1], opa);
        px[2] = blend_channel(color.red, px[2], opa);
        break;
    }
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888: {
        uint8_t* px = row + column * 4;
        // Source over a destination that may itself be transparent.
        uint32_t dst_weight = (uint32_t)px[3] * (255u - opa) / 255u;
        // Cannot exceed 255. Opacity 128 over alpha 128 gives 128 + 63 = 191; over a fully
        // transparent pixel the weight is 0 and the source colour is stored unchanged.
        uint32_t alpha = opa + dst_weight;
        for (int i = 0; i < 3; ++i) {
            uint8_t src = i == 0 ? color.blue : i == 1 ? color.green : color.red;
            px[i] = (uint8_t)(((uint32_t)src * opa + (uint32_t)px[i] * dst_weight + alpha / 2) / alpha);
        }
        // Storing 0xFF makes the next blend weigh this pixel as opaque.
        px[3] = layer->color_format == LV_COLOR_FORMAT_XRGB8888 ? 0xFF : (uint8_t)alpha;
        break;
    }
    default:
        break;
    }
}

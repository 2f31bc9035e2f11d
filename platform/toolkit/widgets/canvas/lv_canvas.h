#pragma once

// Canvases: an image over a pixel buffer the caller owns and writes; after changing pixels, the caller
// invalidates the canvas.

#include "platform/toolkit/draw/lv_draw_buf.h"
#include "platform/toolkit/widgets/image/lv_image.h"

typedef struct {
    lv_image_t img;
    lv_draw_buf_t draw_buf; // over the caller's buffer
} lv_canvas_t;

extern const lv_obj_class_t lv_canvas_class;

lv_obj_t* lv_canvas_create(lv_obj_t* parent);
// buf holds w x h pixels of cf at the natural stride, an indexed format's palette first.
void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf);
lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj);

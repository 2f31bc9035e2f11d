/*
 * Extends the image widget with a draw buffer descriptor stored in the object itself. Setting a
 * buffer fills that descriptor and hands its address to the image as its source, so later draws
 * refer to the caller's buffer through it.
 */
#include "platform/toolkit/widgets/canvas/lv_canvas.h"

#include "platform/toolkit/misc/lv_assert.h"

lv_obj_t* lv_canvas_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_canvas_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    LV_ASSERT_NULL(obj);
    LV_ASSERT_NULL(buf);
    LV_ASSERT(w > 0 && h > 0);
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // Each row takes a full stride and the palette adds one lv_color32_t per entry, so buf must
    // hold at least this many bytes.
    uint32_t size = lv_draw_buf_width_to_stride((uint32_t)w, cf) * (uint32_t)h +
                    lv_color_format_get_palette_size(cf) * sizeof(lv_color32_t);
    lv_result_t res = lv_draw_buf_init(&canvas->draw_buf, (uint32_t)w, (uint32_t)h, cf, 0, buf, size);
    LV_ASSERT_MSG(res == LV_RESULT_OK, "canvas buffer");
    // The same descriptor again: the image takes its new size.
    lv_image_set_src(obj, &canvas->draw_buf);
}

lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return &((lv_canvas_t*)obj)->draw_buf;
}

const lv_obj_class_t lv_canvas_class = {
    .base_class = &lv_image_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "canvas",
    .width_def = 0,
    .height_def = 0,
    .instance_size = sizeof(lv_canvas_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

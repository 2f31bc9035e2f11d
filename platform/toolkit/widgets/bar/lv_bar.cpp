/*
 * Shows a value as a filled stretch of a bar. The setters clamp the value into
 * min_value..max_value and invalidate the object, and the main draw event turns the value's share
 * of the range into an indicator width. lv_bar_class ties the constructor and the event handler to
 * the object system.
 */
#include "platform/toolkit/widgets/bar/lv_bar.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/lv_conf.h"
#include "platform/toolkit/misc/lv_assert.h"

lv_obj_t* lv_bar_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_bar_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static int32_t bar_clamp(const lv_bar_t* bar, int32_t value) {
    return value < bar->min_value ? bar->min_value : value > bar->max_value ? bar->max_value : value;
}

void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim) {
    LV_ASSERT_NULL(obj);
    lv_bar_t* bar = (lv_bar_t*)obj;
    value = bar_clamp(bar, value);
    if (value != bar->cur_value) {
        bar->cur_value = value;
        lv_obj_invalidate(obj);
    }
}

void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
    LV_ASSERT_NULL(obj);
    // The strict order keeps the range non-empty, which the division in bar_draw_indicator relies
    // on.
    LV_ASSERT(min < max);
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->min_value = min;
    bar->max_value = max;
    // The old value may lie outside the new range: 80 becomes 50 when the range shrinks to 0..50.
    bar->cur_value = bar_clamp(bar, bar->cur_value);
    lv_obj_invalidate(obj);
}

int32_t lv_bar_get_value(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return ((const lv_bar_t*)obj)->cur_value;
}

static void bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->min_value = 0;
    bar->max_value = 100;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

static void bar_draw_indicator(lv_obj_t* obj, lv_layer_t* layer) {
    const lv_bar_t* bar = (const lv_bar_t*)obj;
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    int64_t span = (int64_t)bar->max_value - bar->min_value;
    // With range 0..100, value 25 and a content width of 200, filled is 200 * 25 / 100 = 50; the
    // product is taken in 64 bits.
    int32_t filled = (int32_t)((int64_t)lv_area_get_width(&area) * (bar->cur_value - bar->min_value) / span);
    if (filled <= 0) {
        return;
    }
    // x2 is inclusive, hence the minus one: 50 pixels from x1 = 10 end at 59.
    area.x2 = area.x1 + filled - 1;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    lv_draw_rect(layer, &dsc, &area);
}

static void bar_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class goes first; unless it reports OK, the object may be unusable and is not
    // touched.
    if (lv_obj_event_base(&lv_bar_class, e) != LV_RESULT_OK) {
        return;
    }
    if (lv_event_get_code(e) == LV_EVENT_DRAW_MAIN) {
        bar_draw_indicator(lv_event_get_current_target_obj(e), lv_event_get_layer(e));
    }
}

const lv_obj_class_t lv_bar_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = bar_constructor,
    .destructor_cb = nullptr,
    .event_cb = bar_event,
    .user_data = nullptr,
    .name = "bar",
    .width_def = LV_DPI_DEF * 2,
    .height_def = LV_DPI_DEF / 10,
    .instance_size = sizeof(lv_bar_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

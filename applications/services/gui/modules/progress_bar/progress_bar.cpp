/*
 * Shows a percentage as a fill object inside a bar. Creating the bar runs its class constructor,
 * which adds the fill as a child; setting a value then only resizes that child. The toolkit
 * deletes the fill together with the bar.
 */
#include "applications/services/gui/modules/progress_bar/progress_bar.h"

#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"

struct ProgressBar {
    Widget base;
    lv_obj_t* bar; // the fill
};

// Derived from the plain object class, not from widget_class, so widget_input passes the fill by.
const lv_obj_class_t progress_bar_fill_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-progress-bar-fill",
    .width_def = LV_PCT(0),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

static void progress_bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    lv_obj_t* fill = lv_obj_class_create_obj(&progress_bar_fill_class, obj);
    lv_obj_class_init_obj(fill);
    ((ProgressBar*)obj)->bar = fill;
}

const lv_obj_class_t progress_bar_class = {
    .base_class = &widget_class,
    .constructor_cb = progress_bar_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-progress-bar",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(ProgressBar),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

ProgressBar* progress_bar_alloc(Widget* parent) {
    return (ProgressBar*)widget_create(&progress_bar_class, parent);
}

Widget* progress_bar_get_base(ProgressBar* bar) {
    mavo_check(bar);
    return &bar->base;
}

void progress_bar_set_value(ProgressBar* bar, int32_t value) {
    mavo_check(bar);
    // A value of 25 in a bar with 200 pixels of content width gives a 50-pixel fill. Keep it
    // within 0 to 100, as no check here does.
    lv_obj_set_size(bar->bar, LV_PCT(value), LV_PCT(100));
}

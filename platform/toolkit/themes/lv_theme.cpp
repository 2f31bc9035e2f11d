#include "platform/toolkit/themes/lv_theme.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/display/lv_display.h"
#include "platform/toolkit/misc/lv_assert.h"

// Set while the theme adds styles, so that they rank below the object's other styles.
bool lv_theme_applying;

lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj) {
    lv_display_t* disp = lv_obj_get_display(obj);
    return disp ? lv_display_get_theme(disp) : nullptr;
}

static void theme_apply_as(lv_theme_t* th, lv_obj_t* obj, const lv_obj_class_t* class_p) {
    // The object takes the class's identity for the callback, as its constructors do.
    const lv_obj_class_t* own = obj->class_p;
    if (class_p->base_class && class_p->theme_inheritable == LV_OBJ_CLASS_THEME_INHERITABLE_TRUE) {
        theme_apply_as(th, obj, class_p->base_class);
    }
    obj->class_p = class_p;
    if (th->apply_cb) {
        th->apply_cb(th, obj);
    }
    obj->class_p = own;
}

void lv_theme_apply(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    if (th == nullptr) {
        return;
    }
    lv_obj_remove_style_all(obj);
    lv_theme_applying = true;
    theme_apply_as(th, obj, obj->class_p);
    lv_theme_applying = false;
}

void lv_theme_set_apply_cb(lv_theme_t* theme, lv_theme_apply_cb_t apply_cb) {
    LV_ASSERT_NULL(theme);
    theme->apply_cb = apply_cb;
}

#pragma once

// Styles of objects: styles shared by pointer (added by the theme or by the caller) and local styles,
// one per part, set property by property. A change is reported to the object with LV_EVENT_STYLE_CHANGED
// and, for inheritable properties, to its descendants.

#include "platform/toolkit/misc/lv_style.h"

struct lv_obj_t;

void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
// Removes style (every style when null) added with selector (any part when LV_PART_ANY).
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
// Removes every style, local styles included.
void lv_obj_remove_style_all(lv_obj_t* obj);
// Tells every object that uses style that it changed.
void lv_obj_report_style_change(const lv_style_t* style);
// Recomputes what depends on prop of part (LV_STYLE_PROP_ANY: on everything) and sends
// LV_EVENT_STYLE_CHANGED.
void lv_obj_refresh_style(lv_obj_t* obj, lv_style_selector_t selector, lv_style_prop_t prop);
// While disabled, style changes are not reported (object creation turns it off); each disabling call
// needs its enabling call.
void lv_obj_enable_style_refresh(bool en);

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);

#define LV_OBJ_STYLE_ACCESSORS(name, NAME, type, member)                                                     \
    static inline void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector) {    \
        lv_style_value_t v;                                                                                  \
        v.member = value;                                                                                    \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##NAME, v, selector);                                      \
    }                                                                                                        \
    static inline type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {                        \
        return (type)lv_obj_get_style_prop(obj, part, LV_STYLE_##NAME).member;                               \
    }
LV_STYLE_PROP_LIST(LV_OBJ_STYLE_ACCESSORS)
#undef LV_OBJ_STYLE_ACCESSORS

static inline void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

static inline void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}

static inline void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

static inline lv_part_t lv_obj_style_get_selector_part(lv_style_selector_t selector) {
    return selector & 0xFF0000;
}

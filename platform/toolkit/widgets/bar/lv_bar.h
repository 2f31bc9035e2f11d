#pragma once

// Bars: a background (main part) and an indicator filled from the left to the value's share of the
// range, inside the bar's padding.

#include "platform/toolkit/core/lv_obj_private.h"

typedef struct {
    lv_obj_t obj;
    int32_t min_value;
    int32_t max_value;
    int32_t cur_value;
} lv_bar_t;

extern const lv_obj_class_t lv_bar_class;

// Range 0..100, value 0.
lv_obj_t* lv_bar_create(lv_obj_t* parent);
// The value is clamped to the range; it is shown at once (anim is accepted, not animated).
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
int32_t lv_bar_get_value(const lv_obj_t* obj);

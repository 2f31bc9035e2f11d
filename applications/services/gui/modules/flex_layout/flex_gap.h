#pragma once
// The gap between the children of a flex container along its flow: the row gap in a column, the column gap
// otherwise.

#include "platform/toolkit/lvgl.h"

static inline void flex_gap_set(lv_obj_t* container, int32_t spacing) {
    if (lv_obj_get_style_flex_flow(container, LV_PART_MAIN) & LV_FLEX_COLUMN) {
        lv_obj_set_style_pad_row(container, spacing, LV_PART_MAIN);
    } else {
        lv_obj_set_style_pad_column(container, spacing, LV_PART_MAIN);
    }
}

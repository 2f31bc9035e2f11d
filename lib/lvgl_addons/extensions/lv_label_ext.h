#pragma once
// Label operations beyond the toolkit's own.

#include "platform/toolkit/lvgl.h"

#include <stdint.h>

// A scrolling label's text moves at px_per_min pixels a minute, the gap of three spaces included.
void lv_label_ext_set_anim_speed(lv_obj_t* label, uint32_t px_per_min);
// The label is no higher than max_lines lines of its font.
void lv_label_ext_set_max_lines(lv_obj_t* label, uint32_t max_lines);

#pragma once

// Flex layout: children in a row or a column, placed along the main axis with gaps (pad_column in rows,
// pad_row in columns) and their margins, stretched by their grow factors to fill the free space, and
// placed across within the container. Hidden, floating and layout-ignoring children are left out.

#include <cstdint>

struct lv_obj_t;

#define LV_FLEX_COLUMN (1 << 0)
#define LV_FLEX_WRAP (1 << 2)
#define LV_FLEX_REVERSE (1 << 3)

typedef enum : uint8_t {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE,
} lv_flex_flow_t;

typedef enum : uint8_t {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END = 1,
    LV_FLEX_ALIGN_CENTER = 2,
    LV_FLEX_ALIGN_SPACE_EVENLY = 3,
    LV_FLEX_ALIGN_SPACE_AROUND = 4,
    LV_FLEX_ALIGN_SPACE_BETWEEN = 5,
} lv_flex_align_t;

// Sets the flow and makes obj a flex container.
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
// Main-axis placement of the children, their placement across the track, and the tracks' placement.
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
// 0: the child keeps its own size; otherwise its share of the free space.
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);

// Places the children of a flex container; true when a child moved or changed size.
bool lv_flex_apply(lv_obj_t* cont);

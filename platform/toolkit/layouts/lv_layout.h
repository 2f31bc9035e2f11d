#pragma once

// Layouts that place an object's children. Objects with LV_LAYOUT_NONE leave children where their own
// position and alignment put them.

#include <cstdint>

struct lv_obj_t;

typedef enum : uint8_t {
    LV_LAYOUT_NONE = 0,
    LV_LAYOUT_FLEX = 1,
} lv_layout_t;

// Places the children of obj by its layout style; true when a child moved or changed size.
bool lv_layout_apply(lv_obj_t* obj);

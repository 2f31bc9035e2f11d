#pragma once

// The base object: a rectangle in a tree of objects, with styles, flags and events. Every widget is an
// object of a class derived from lv_obj_class.

#include "platform/toolkit/core/lv_obj_class.h"
#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_event.h"
#include "platform/toolkit/misc/lv_style.h"
#include "platform/toolkit/misc/lv_types.h"

#include <cstdint>

typedef enum : uint32_t {
    LV_OBJ_FLAG_HIDDEN = 1u << 0,         // neither drawn nor placed by layouts
    LV_OBJ_FLAG_SCROLLABLE = 1u << 4,     // the user may scroll it
    LV_OBJ_FLAG_IGNORE_LAYOUT = 1u << 18, // placed by its own position, not by the parent's layout
    LV_OBJ_FLAG_FLOATING = 1u << 19, // as IGNORE_LAYOUT, and it neither scrolls nor counts for content size
} lv_obj_flag_t;

// Whether the toolkit draws a scrollbar; it never does here, widgets draw their own.
typedef enum : uint8_t {
    LV_SCROLLBAR_MODE_OFF = 0,
    LV_SCROLLBAR_MODE_ON = 1,
    LV_SCROLLBAR_MODE_ACTIVE = 2,
    LV_SCROLLBAR_MODE_AUTO = 3,
} lv_scrollbar_mode_t;

extern const lv_obj_class_t lv_obj_class;

// A plain object under parent; a new screen of the default display when parent is null.
lv_obj_t* lv_obj_create(lv_obj_t* parent);

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
// True when all the flags of f are set.
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
void* lv_obj_get_user_data(lv_obj_t* obj);

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
// True when obj's class is class_p exactly.
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
// True when obj's class is class_p or derives from it.
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);

#include "platform/toolkit/core/lv_obj_draw.h"
#include "platform/toolkit/core/lv_obj_event.h"
#include "platform/toolkit/core/lv_obj_pos.h"
#include "platform/toolkit/core/lv_obj_scroll.h"
#include "platform/toolkit/core/lv_obj_style.h"
#include "platform/toolkit/core/lv_obj_tree.h"

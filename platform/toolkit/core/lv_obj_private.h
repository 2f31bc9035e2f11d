#pragma once

// The object record, for classes that extend it: an instance record starts with lv_obj_t.

#include "platform/toolkit/core/lv_obj.h"

struct lv_display_t;

typedef struct {
    const lv_style_t* style;
    lv_style_selector_t selector;
    bool is_local; // owned by the object (set by lv_obj_set_style_*)
    bool is_theme; // added by the theme: below every other style
} lv_obj_style_t;

struct lv_obj_t {
    const lv_obj_class_t* class_p;
    lv_obj_t* parent;
    lv_obj_t** children;
    uint32_t child_cnt;
    lv_display_t* display; // screens only: the display that holds them
    void* user_data;
    lv_area_t coords; // in the display's coordinates, both corners inside
    lv_obj_style_t* styles;
    uint32_t style_cnt;
    lv_event_list_t event_list;
    int32_t scroll_x; // how far the content is scrolled to the left and up
    int32_t scroll_y;
    lv_obj_flag_t flags;
    uint8_t scrollbar_mode; // lv_scrollbar_mode_t
    bool w_layout;          // the width is set by the parent's layout (grow), not by the style
    bool h_layout;
    bool layout_inv;     // the object's layout must run again
    bool scr_layout_inv; // screens: something in the tree needs layout
    bool is_deleting;    // deletion is under way: no further events or layout
};

// Set while lv_theme_apply adds styles.
extern bool lv_theme_applying;

// A size or position in pixels: percentages taken of base.
int32_t lv_obj_resolve_pct(int32_t value, int32_t base);
// The minimum and maximum width (or height) of obj in pixels, percentages taken of base.
void lv_obj_get_size_limits(const lv_obj_t* obj, bool width, int32_t base, int32_t* min, int32_t* max);

// Layout steps shared with the layouts: true when the object changed.
bool lv_obj_refr_size(lv_obj_t* obj);
bool lv_obj_set_layout_size(lv_obj_t* obj, int32_t w, int32_t h);
bool lv_obj_move_to_abs(lv_obj_t* obj, int32_t x, int32_t y);

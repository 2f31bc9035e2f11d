#pragma once

// Labels: a text in the label's font. The text is either copied into the label or, set with
// lv_label_set_text_static, used where it stands (its owner keeps it alive and unchanged while shown,
// and sets it again after changing it). Long texts wrap (the default), are cut at the edge, or scroll
// round in a loop with a gap of LV_LABEL_WAIT_CHAR_COUNT spaces, one turn per anim_duration.

#include "platform/toolkit/core/lv_obj_private.h"

#define LV_LABEL_WAIT_CHAR_COUNT 3
// Pixels a second of a scrolling text without an anim_duration style.
#define LV_LABEL_DEF_SCROLL_SPEED 25

typedef enum : uint8_t {
    LV_LABEL_LONG_WRAP = 0,
    LV_LABEL_LONG_SCROLL_CIRCULAR = 3,
    LV_LABEL_LONG_CLIP = 4,
} lv_label_long_mode_t;

typedef struct {
    lv_obj_t obj;
    char* text;
    bool static_txt; // text is the caller's
    lv_label_long_mode_t long_mode;
    int32_t offset_x; // scroll position of a circular label
} lv_label_t;

extern const lv_obj_class_t lv_label_class;

lv_obj_t* lv_label_create(lv_obj_t* parent);
// Copies text; null shows the current text again (after its owner changed it).
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
const char* lv_label_get_text(const lv_obj_t* obj);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);

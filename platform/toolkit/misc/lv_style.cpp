/*
 * Stores a style as a small unsorted array with at most one entry per property, searched from the
 * front. Setting overwrites or appends, removing fills the gap with the last entry, and the array
 * is freed once it is empty. The remaining functions classify properties and give the value to use
 * when no style sets one; they touch no style.
 */
#include "platform/toolkit/misc/lv_style.h"

#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"

#include <cstring>

void lv_style_init(lv_style_t* style) {
    LV_ASSERT_NULL(style);
    // Frees nothing, so a style that already holds entries has to go through lv_style_reset
    // instead.
    memset(style, 0, sizeof(*style));
}

void lv_style_reset(lv_style_t* style) {
    LV_ASSERT_NULL(style);
    lv_free(style->entries);
    // Leaves the style as after lv_style_init, ready to be filled again.
    memset(style, 0, sizeof(*style));
}

void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    LV_ASSERT_NULL(style);
    // Keeps the markers out of the array: LV_STYLE_PROP_INV is 0 and LV_STYLE_PROP_ANY is 0xFF,
    // above LV_STYLE_PROP_LAST.
    LV_ASSERT(prop > LV_STYLE_PROP_INV && prop < LV_STYLE_PROP_LAST);
    for (uint16_t i = 0; i < style->count; i++) {
        if (style->entries[i].prop == prop) {
            style->entries[i].value = value;
            return;
        }
    }
    // Grows by one entry at a time, and the array may move, so pointers into it do not survive a
    // set.
    style->entries =
        (lv_style_entry_t*)lv_realloc(style->entries, (style->count + 1) * sizeof(lv_style_entry_t));
    style->entries[style->count].prop = prop;
    style->entries[style->count].value = value;
    style->count++;
}

lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value) {
    for (uint16_t i = 0; i < style->count; i++) {
        if (style->entries[i].prop == prop) {
            *value = style->entries[i].value;
            return LV_STYLE_RES_FOUND;
        }
    }
    // *value is left untouched here; callers must check the result before reading it.
    return LV_STYLE_RES_NOT_FOUND;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop) {
    for (uint16_t i = 0; i < style->count; i++) {
        if (style->entries[i].prop == prop) {
            // The order of entries carries no meaning, so the last one can take the gap: removing
            // B from A, B, C leaves A, C. If the match is itself the last entry, it is copied onto
            // itself and dropped by the count.
            style->entries[i] = style->entries[style->count - 1];
            style->count--;
            if (style->count == 0) {
                lv_free(style->entries);
                style->entries = nullptr;
            }
            return true;
        }
    }
    return false;
}

lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop) {
    lv_style_value_t v;
    memset(&v, 0, sizeof(v)); // all of it: pointers are wider than numbers
    switch (prop) {
    case LV_STYLE_MAX_WIDTH:
    case LV_STYLE_MAX_HEIGHT:
        // The largest plain coordinate, so an unset maximum limits no plain size.
        v.num = LV_COORD_MAX;
        break;
    case LV_STYLE_BG_COLOR:
        v.color = lv_color_white();
        break;
    case LV_STYLE_BG_GRAD_COLOR:
    case LV_STYLE_IMAGE_RECOLOR:
    case LV_STYLE_OUTLINE_COLOR:
    case LV_STYLE_TEXT_COLOR:
        v.color = lv_color_black();
        break;
    case LV_STYLE_IMAGE_OPA:
    case LV_STYLE_OUTLINE_OPA:
    case LV_STYLE_TEXT_OPA:
    case LV_STYLE_OPA:
        v.num = LV_OPA_COVER;
        break;
    // Everything else starts as zero or null, for example a transparent background (bg_opa 0) and
    // no padding.
    default:
        break;
    }
    return v;
}

bool lv_style_prop_is_inheritable(lv_style_prop_t prop) {
    // These affect text only; LV_STYLE_OPA is not among them.
    return prop == LV_STYLE_TEXT_COLOR || prop == LV_STYLE_TEXT_OPA || prop == LV_STYLE_TEXT_FONT ||
           prop == LV_STYLE_TEXT_LINE_SPACE;
}

bool lv_style_prop_has_layout_effect(lv_style_prop_t prop) {
    switch (prop) {
    case LV_STYLE_WIDTH:
    case LV_STYLE_MIN_WIDTH:
    case LV_STYLE_MAX_WIDTH:
    case LV_STYLE_HEIGHT:
    case LV_STYLE_MIN_HEIGHT:
    case LV_STYLE_MAX_HEIGHT:
    case LV_STYLE_X:
    case LV_STYLE_Y:
    case LV_STYLE_ALIGN:
    case LV_STYLE_PAD_TOP:
    case LV_STYLE_PAD_BOTTOM:
    case LV_STYLE_PAD_LEFT:
    case LV_STYLE_PAD_RIGHT:
    case LV_STYLE_PAD_ROW:
    case LV_STYLE_PAD_COLUMN:
    case LV_STYLE_MARGIN_TOP:
    case LV_STYLE_MARGIN_BOTTOM:
    case LV_STYLE_MARGIN_LEFT:
    case LV_STYLE_MARGIN_RIGHT:
    case LV_STYLE_TEXT_FONT:
    case LV_STYLE_TEXT_LINE_SPACE:
    case LV_STYLE_LAYOUT:
    case LV_STYLE_FLEX_FLOW:
    case LV_STYLE_FLEX_MAIN_PLACE:
    case LV_STYLE_FLEX_CROSS_PLACE:
    case LV_STYLE_FLEX_TRACK_PLACE:
    case LV_STYLE_FLEX_GROW:
    // Stands for a change of unspecified properties, so it has to be treated as if a size had
    // changed.
    case LV_STYLE_PROP_ANY:
        return true;
    default:
        return false;
    }
}

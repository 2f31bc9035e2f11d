/*
 * Defines the properties a style can hold, the value type they share and the functions that store
 * and fetch them. One table, LV_STYLE_PROP_LIST, is expanded twice: first into the property
 * identifiers, then into one typed setter per property. Each setter packs its argument into the
 * union member named in the table and passes it to lv_style_set_prop, which keeps it in the
 * style's own array. Reading goes through lv_style_get_prop, with lv_style_prop_get_default
 * supplying the value when nothing was set.
 */
#pragma once

// Styles: sets of property values. An object looks a property up in its local styles, then in the styles
// added to it (the newest first), then in its theme's styles (the newest first); inheritable properties
// not found there come from the parent, anything else from the property's default.

#include "platform/toolkit/draw/lv_draw_rect.h"
#include "platform/toolkit/font/lv_font.h"
#include "platform/toolkit/layouts/flex/lv_flex.h"
#include "platform/toolkit/layouts/lv_layout.h"
#include "platform/toolkit/misc/lv_anim.h"
#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_color.h"

#include <cstdint>

// name, PROPERTY, C type, union member of lv_style_value_t
#define LV_STYLE_PROP_LIST(PROP)                                                                             \
    PROP(width, WIDTH, int32_t, num)                                                                         \
    PROP(min_width, MIN_WIDTH, int32_t, num)                                                                 \
    PROP(max_width, MAX_WIDTH, int32_t, num)                                                                 \
    PROP(height, HEIGHT, int32_t, num)                                                                       \
    PROP(min_height, MIN_HEIGHT, int32_t, num)                                                               \
    PROP(max_height, MAX_HEIGHT, int32_t, num)                                                               \
    PROP(x, X, int32_t, num)                                                                                 \
    PROP(y, Y, int32_t, num)                                                                                 \
    PROP(align, ALIGN, lv_align_t, num)                                                                      \
    PROP(length, LENGTH, int32_t, num)                                                                       \
    PROP(radius, RADIUS, int32_t, num)                                                                       \
    PROP(pad_top, PAD_TOP, int32_t, num)                                                                     \
    PROP(pad_bottom, PAD_BOTTOM, int32_t, num)                                                               \
    PROP(pad_left, PAD_LEFT, int32_t, num)                                                                   \
    PROP(pad_right, PAD_RIGHT, int32_t, num)                                                                 \
    PROP(pad_row, PAD_ROW, int32_t, num)                                                                     \
    PROP(pad_column, PAD_COLUMN, int32_t, num)                                                               \
    PROP(margin_top, MARGIN_TOP, int32_t, num)                                                               \
    PROP(margin_bottom, MARGIN_BOTTOM, int32_t, num)                                                         \
    PROP(margin_left, MARGIN_LEFT, int32_t, num)                                                             \
    PROP(margin_right, MARGIN_RIGHT, int32_t, num)                                                           \
    PROP(bg_color, BG_COLOR, lv_color_t, color)                                                              \
    PROP(bg_opa, BG_OPA, lv_opa_t, num)                                                                      \
    PROP(bg_grad_color, BG_GRAD_COLOR, lv_color_t, color)                                                    \
    PROP(bg_grad_dir, BG_GRAD_DIR, lv_grad_dir_t, num)                                                       \
    PROP(bg_grad, BG_GRAD, const lv_grad_dsc_t*, ptr)                                                        \
    PROP(image_opa, IMAGE_OPA, lv_opa_t, num)                                                                \
    PROP(image_recolor, IMAGE_RECOLOR, lv_color_t, color)                                                    \
    PROP(image_recolor_opa, IMAGE_RECOLOR_OPA, lv_opa_t, num)                                                \
    PROP(outline_width, OUTLINE_WIDTH, int32_t, num)                                                         \
    PROP(outline_color, OUTLINE_COLOR, lv_color_t, color)                                                    \
    PROP(outline_opa, OUTLINE_OPA, lv_opa_t, num)                                                            \
    PROP(outline_pad, OUTLINE_PAD, int32_t, num)                                                             \
    PROP(text_color, TEXT_COLOR, lv_color_t, color)                                                          \
    PROP(text_opa, TEXT_OPA, lv_opa_t, num)                                                                  \
    PROP(text_font, TEXT_FONT, const lv_font_t*, ptr)                                                        \
    PROP(text_line_space, TEXT_LINE_SPACE, int32_t, num)                                                     \
    PROP(opa, OPA, lv_opa_t, num)                                                                            \
    PROP(anim, ANIM, const lv_anim_t*, ptr)                                                                  \
    PROP(anim_duration, ANIM_DURATION, uint32_t, num)                                                        \
    PROP(layout, LAYOUT, lv_layout_t, num)                                                                   \
    PROP(flex_flow, FLEX_FLOW, lv_flex_flow_t, num)                                                          \
    PROP(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t, num)                                             \
    PROP(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t, num)                                           \
    PROP(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t, num)                                           \
    PROP(flex_grow, FLEX_GROW, uint8_t, num)

// Turns each table row into an enumerator, numbered from 1 in table order: width becomes
// LV_STYLE_WIDTH = 1, min_width LV_STYLE_MIN_WIDTH = 2. Inserting a row renumbers those after it.
// A new property also needs a look at the default, inheritance and layout functions, which name
// properties one by one.
#define LV_STYLE_PROP_ENUM(name, NAME, type, member) LV_STYLE_##NAME,
typedef enum : uint8_t {
    // Zero is no property, so a zero-filled variable never names a real one.
    LV_STYLE_PROP_INV = 0,
    LV_STYLE_PROP_LIST(LV_STYLE_PROP_ENUM) LV_STYLE_PROP_LAST,
    // Matches every property in a query or notice, but cannot be stored: lv_style_set_prop asserts
    // on it. The table must stay short enough for LV_STYLE_PROP_LAST to remain below 0xFF.
    LV_STYLE_PROP_ANY = 0xFF,
} lv_style_prop_t;
#undef LV_STYLE_PROP_ENUM

// The value does not record which member is in use; the property decides that, through the last
// column of the table. Reading a property through another member gives meaningless data.
typedef union {
    // Holds enums, opacities and coordinates alike, including special coordinates: lv_pct(50) is
    // kept as 1050 with the type bit set.
    int32_t num;
    // Only the pointer is kept. The font, gradient or animation it points to must outlive its use
    // through the style, and resetting the style does not free it.
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

// Separates a property set to zero from one not set at all, which the value alone could not show.
typedef enum : uint8_t {
    LV_STYLE_RES_NOT_FOUND = 0,
    LV_STYLE_RES_FOUND = 1,
} lv_style_res_t;

// Parts of an object a style can address, ORed with a state into a selector. Only the default state
// exists here.
typedef uint32_t lv_part_t;
typedef uint32_t lv_state_t;
// The state takes the low 16 bits and the part the bits from 16 up, so the two can be ORed without
// clashing. LV_PART_INDICATOR | LV_STATE_DEFAULT is 0x020000.
typedef uint32_t lv_style_selector_t;

#define LV_STATE_DEFAULT 0x0000
// The main part and the default state are both zero, so a selector of 0 means the main part in its
// default state.
#define LV_PART_MAIN 0x000000
#define LV_PART_SCROLLBAR 0x010000
#define LV_PART_INDICATOR 0x020000
// Covers all four part bits, so it contains the bits of each part above and is not a part of its
// own.
#define LV_PART_ANY 0x0F0000

// One property with its value; a style holds at most one entry for a given property.
typedef struct {
    lv_style_prop_t prop;
    lv_style_value_t value;
} lv_style_entry_t;

// Owns the entries array. Copying the struct makes both copies share that array, so a set, remove
// or reset on one can leave the other with a freed pointer. A style with no properties has a null
// array and a count of 0.
typedef struct {
    lv_style_entry_t* entries;
    uint16_t count;
} lv_style_t;

// A style must be initialised before use (or be zero-filled).
void lv_style_init(lv_style_t* style);
// Forgets every property and frees their storage.
void lv_style_reset(lv_style_t* style);
// Replaces the value if the property is already there, otherwise appends it. It works on the style
// alone: nothing here tells objects that use the style about the change.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
// Writes *value only when it returns LV_STYLE_RES_FOUND. It looks in this one style and applies
// neither inheritance nor defaults.
lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
// Returns false when the property was not set. Entries may change places, so an index into the
// array is not stable.
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);

// For properties without a default of their own, the whole union is zero, so any member can be
// read from it.
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);
// Text properties: children take them from their parent unless they set them.
bool lv_style_prop_is_inheritable(lv_style_prop_t prop);
// Properties that change sizes or positions.
bool lv_style_prop_has_layout_effect(lv_style_prop_t prop);

// The row for bg_color yields lv_style_set_bg_color(style, lv_color_t), which fills v.color and
// stores it under LV_STYLE_BG_COLOR. The typed parameter is what ties a property to its union
// member; a direct call of lv_style_set_prop has to pick the right member itself. Only that member
// is written, so the other bytes of the union hold nothing useful.
#define LV_STYLE_SETTER(name, NAME, type, member)                                                            \
    static inline void lv_style_set_##name(lv_style_t* style, type value) {                                  \
        lv_style_value_t v;                                                                                  \
        v.member = value;                                                                                    \
        lv_style_set_prop(style, LV_STYLE_##NAME, v);                                                        \
    }
// Expands to one setter for each table row; the helpers below build on them.
LV_STYLE_PROP_LIST(LV_STYLE_SETTER)
#undef LV_STYLE_SETTER

static inline void lv_style_set_pad_all(lv_style_t* style, int32_t value) {
    // Sets the four sides as separate properties, so a later call for one side overrides just that
    // side. The gaps between children, pad_row and pad_column, stay as they were.
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

// Leaves the top and bottom padding unchanged.
static inline void lv_style_set_pad_hor(lv_style_t* style, int32_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}

// Leaves the left and right padding unchanged; together with lv_style_set_pad_hor it covers the
// same four properties as lv_style_set_pad_all.
static inline void lv_style_set_pad_ver(lv_style_t* style, int32_t value) {
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

// Stores two entries, margin_left and margin_right, so undoing it takes two calls of
// lv_style_remove_prop.
static inline void lv_style_set_margin_hor(lv_style_t* style, int32_t value) {
    lv_style_set_margin_left(style, value);
    lv_style_set_margin_right(style, value);
}

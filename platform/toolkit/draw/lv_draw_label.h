#pragma once

// Text: lines broken to the width of the area, aligned inside it, drawn from the glyph bitmaps of a font
// at 1, 2, 4 or 8 bits a pixel.

#include "platform/toolkit/font/lv_font.h"
#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_color.h"
#include "platform/toolkit/misc/lv_text.h"

#include <cstdint>

struct lv_layer_t;

typedef struct {
    const char* text;
    const lv_font_t* font;
    lv_color_t color;
    lv_opa_t opa;
    int32_t line_space;   // added between lines
    int32_t letter_space; // added between letters
    int32_t ofs_x;        // the text is shifted by these (scrolling)
    int32_t ofs_y;
    lv_text_align_t align;
    lv_text_flag_t flag;
} lv_draw_label_dsc_t;

// Black, opaque, left aligned, no spacing; text and font unset.
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);

// Draws dsc->text inside coords: the first line's top at coords->y1, lines as wide as coords.
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);

#pragma once

// Text measuring and line breaking, shared by the label renderer and the label widget. Texts are UTF-8;
// "\n" (or "\r\n") ends a line; lines wider than the given width break after a space or, for a word
// longer than a whole line, between letters.

#include "platform/toolkit/font/lv_font.h"
#include "platform/toolkit/misc/lv_area.h"

#include <cstdint>

typedef enum : uint8_t {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_EXPAND = 0x01, // never break lines for width
} lv_text_flag_t;

typedef enum : uint8_t {
    LV_TEXT_ALIGN_AUTO = 0, // left
    LV_TEXT_ALIGN_LEFT = 1,
    LV_TEXT_ALIGN_CENTER = 2,
    LV_TEXT_ALIGN_RIGHT = 3,
} lv_text_align_t;

// The code point at txt[*i], moving *i past it; 0 at the end. Malformed bytes are taken one by one.
uint32_t lv_text_encoded_next(const char* txt, uint32_t* i);

// The byte length of the line starting at txt (its line break included), for lines at most max_width
// pixels wide. The width the line's letters take is stored in *used_width when it is not null.
uint32_t lv_text_get_next_line(const char* txt, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, int32_t* used_width, lv_text_flag_t flag);

// Width in pixels of the first length bytes of txt on one line, letter space between letters.
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space);

// Width of the widest line and height of all lines (line height each, line space between) of txt broken
// for max_width. An empty text is one line high and 0 wide.
void lv_text_get_size(lv_point_t* size_res, const char* txt, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);

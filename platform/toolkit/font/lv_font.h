#pragma once

// A font: callbacks that describe and draw each glyph, and the line metrics. Fonts in the compiled text
// format (lv_font_fmt_txt.h) and fonts loaded from binary files (lv_binfont_loader.h) both fill it.

#include <cstdint>

struct lv_font_t;

typedef enum : uint8_t {
    LV_FONT_GLYPH_FORMAT_NONE = 0,
    LV_FONT_GLYPH_FORMAT_A1 = 0x01,
    LV_FONT_GLYPH_FORMAT_A2 = 0x02,
    LV_FONT_GLYPH_FORMAT_A4 = 0x04,
    LV_FONT_GLYPH_FORMAT_A8 = 0x08,
} lv_font_glyph_format_t;

typedef enum : uint8_t {
    LV_FONT_SUBPX_NONE = 0,
} lv_font_subpx_t;

typedef enum : uint8_t {
    LV_FONT_KERNING_NORMAL = 0, // kerning pairs the font holds are applied
    LV_FONT_KERNING_NONE = 1,
} lv_font_kerning_t;

// One glyph as the font describes it. The box is placed ofs_x pixels right of the pen and its bottom
// ofs_y pixels above the base line.
typedef struct {
    const lv_font_t* resolved_font; // the font that holds the glyph (this font or a fallback)
    uint16_t adv_w;                 // pixels to the next glyph, kerning included
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x;
    int16_t ofs_y;
    lv_font_glyph_format_t format; // bits per pixel of the bitmap
    union {
        uint32_t index; // glyph id inside resolved_font
        const void* src;
    } gid;
} lv_font_glyph_dsc_t;

struct lv_font_t {
    // Describes letter (followed by letter_next, for kerning; 0 at the end) into dsc_out; false when the
    // font lacks the glyph.
    bool (*get_glyph_dsc)(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                          uint32_t letter_next);
    // The glyph's bitmap for a descriptor this font filled: box_w x box_h pixels of dsc->format bits,
    // rows from the top, packed without row padding, most significant bits first. Null without one.
    const void* (*get_glyph_bitmap)(lv_font_glyph_dsc_t* dsc);

    int32_t line_height; // pixels from the top of a line to the top of the next, line space excluded
    int32_t base_line;   // pixels from the bottom of the line up to the base line
    uint8_t subpx;       // lv_font_subpx_t
    uint8_t kerning;     // lv_font_kerning_t
    int8_t underline_position;
    int8_t underline_thickness;
    const void* dsc;           // the font format's own data
    const lv_font_t* fallback; // asked for glyphs this font lacks
    void* user_data;
};

// Describes letter from font or its fallbacks; false (dsc_out zeroed, adv_w 0) when none has it.
bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                           uint32_t letter_next);
// The bitmap of a glyph described by lv_font_get_glyph_dsc.
const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* dsc);
// Advance of letter in pixels (kerning with letter_next included); 0 when no font has it.
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next);
int32_t lv_font_get_line_height(const lv_font_t* font);

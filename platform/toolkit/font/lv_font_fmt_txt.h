#pragma once

// The compiled text-font format: glyph descriptors and bitmaps in constant tables, character maps from
// Unicode to glyph ids, and optional kerning. Fonts compiled into the program fill these records
// directly; the binary font loader builds the same records from a file.

#include "platform/toolkit/font/lv_font.h"

#include <cstdint>

typedef struct {
    uint32_t bitmap_index : 20; // byte offset of the glyph's bitmap in glyph_bitmap
    uint32_t adv_w : 12;        // advance in 1/16 pixel
    uint8_t box_w;
    uint8_t box_h;
    int8_t ofs_x;
    int8_t ofs_y;
} lv_font_fmt_txt_glyph_dsc_t;

// How a character map finds the glyph id of a code point c in range_start..range_start+range_length-1.
typedef enum : uint8_t {
    LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL = 0, // glyph_id_start + glyph_id_ofs_list[c - range_start] (bytes)
    LV_FONT_FMT_TXT_CMAP_SPARSE_FULL = 1,  // c - range_start found at i in unicode_list:
                                           // glyph_id_start + glyph_id_ofs_list[i] (16 bits)
    LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY = 2, // glyph_id_start + c - range_start
    LV_FONT_FMT_TXT_CMAP_SPARSE_TINY = 3,  // c - range_start found at i in unicode_list: glyph_id_start + i
} lv_font_fmt_txt_cmap_type_t;

typedef struct {
    uint32_t range_start;
    uint16_t range_length;
    uint16_t glyph_id_start;
    const uint16_t* unicode_list; // sorted offsets from range_start (sparse maps)
    const void* glyph_id_ofs_list;
    uint16_t list_length; // entries of unicode_list, or of glyph_id_ofs_list for a full format-0 map
    lv_font_fmt_txt_cmap_type_t type;
} lv_font_fmt_txt_cmap_t;

// Kerning as sorted pairs of glyph ids (8-bit ids when glyph_ids_size is 0, 16-bit when 1), each with
// a value in 4.4 fixed point to be scaled by kern_scale.
typedef struct {
    const void* glyph_ids;
    const int8_t* values;
    uint32_t pair_cnt : 30;
    uint32_t glyph_ids_size : 2;
} lv_font_fmt_txt_kern_pair_t;

// Kerning by classes: each glyph id maps to a left and a right class (0: none); the value of classes
// (l, r) is class_pair_values[(l - 1) * right_class_cnt + (r - 1)].
typedef struct {
    const int8_t* class_pair_values;
    const uint8_t* left_class_mapping;
    const uint8_t* right_class_mapping;
    uint8_t left_class_cnt;
    uint8_t right_class_cnt;
} lv_font_fmt_txt_kern_classes_t;

typedef enum : uint8_t {
    LV_FONT_FMT_TXT_PLAIN = 0,
} lv_font_fmt_txt_bitmap_format_t;

typedef struct {
    const uint8_t* glyph_bitmap;
    const lv_font_fmt_txt_glyph_dsc_t* glyph_dsc; // indexed by glyph id; id 0 is reserved
    const lv_font_fmt_txt_cmap_t* cmaps;
    const void* kern_dsc; // lv_font_fmt_txt_kern_pair_t or, with kern_classes, ..._kern_classes_t; or null
    uint16_t kern_scale;  // 12.4 fixed point
    uint16_t cmap_num : 9;
    uint16_t bpp : 4;
    uint16_t kern_classes : 1;
    uint16_t bitmap_format : 2; // lv_font_fmt_txt_bitmap_format_t
} lv_font_fmt_txt_dsc_t;

// The lv_font_t callbacks of this format.
bool lv_font_get_glyph_dsc_fmt_txt(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                                   uint32_t letter_next);
const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* dsc);

/*
 * Walks a font and its fallback chain until one of them describes the requested letter, and
 * records which one did, so that the bitmap is later asked of that same font.
 */
#include "platform/toolkit/font/lv_font.h"

#include <cstring>

bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                           uint32_t letter_next) {
    for (const lv_font_t* f = font; f != nullptr; f = f->fallback) {
        // Each attempt starts from a zeroed descriptor, so nothing a font wrote before failing
        // reaches the next one.
        memset(dsc_out, 0, sizeof(*dsc_out));
        if (f->get_glyph_dsc(f, dsc_out, letter, letter_next)) {
            dsc_out->resolved_font = f;
            return true;
        }
    }
    memset(dsc_out, 0, sizeof(*dsc_out));
    return false;
}

const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* dsc) {
    if (dsc->resolved_font == nullptr) {
        return nullptr;
    }
    return dsc->resolved_font->get_glyph_bitmap(dsc);
}

uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next) {
    lv_font_glyph_dsc_t dsc;
    lv_font_get_glyph_dsc(font, &dsc, letter, letter_next);
    return dsc.adv_w;
}

int32_t lv_font_get_line_height(const lv_font_t* font) {
    return font->line_height;
}

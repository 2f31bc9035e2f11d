/*
 * Draws text line by line, blending glyph bitmaps into a layer. lv_draw_label breaks the text to
 * the width of its area and aligns each line, draw_line moves a pen along the letters, and
 * draw_glyph turns bitmap values into coverage. One clip area, the label's area cut to what the
 * layer allows, is passed down through all three.
 */
#include "platform/toolkit/draw/lv_draw_label.h"

#include "platform/toolkit/draw/lv_draw_sw_blend.h"

#include <cstring>

namespace {

// Draws one glyph whose box has its top left at (x, y).
void draw_glyph(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, lv_font_glyph_dsc_t* glyph, int32_t x,
                int32_t y, const lv_area_t* clip) {
    uint32_t bpp = glyph->format;
    if (glyph->box_w == 0 || glyph->box_h == 0 || (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8)) {
        return;
    }
    lv_area_t box = {x, y, x + glyph->box_w - 1, y + glyph->box_h - 1};
    lv_area_t drawable;
    if (!lv_area_intersect(&drawable, &box, clip)) {
        return;
    }
    // The bitmap is fetched after the clip test, so glyphs out of sight cost no lookup.
    const uint8_t* bitmap = (const uint8_t*)lv_font_get_glyph_bitmap(glyph);
    if (bitmap == nullptr) {
        return;
    }
    uint32_t max_value = (1u << bpp) - 1;
    for (int32_t py = drawable.y1; py <= drawable.y2; ++py) {
        for (int32_t px = drawable.x1; px <= drawable.x2; ++px) {
            // Rows are packed without padding, so a row can start in the middle of a byte. With
            // box_w 5 and 2 bits per pixel, row 1, column 2 is at bit (5 + 2) * 2 = 14: the lowest
            // two bits of byte 1.
            uint32_t bit = ((uint32_t)(py - y) * glyph->box_w + (uint32_t)(px - x)) * bpp;
            uint32_t value = (bitmap[bit / 8] >> (8 - bpp - bit % 8)) & max_value;
            if (value != 0) {
                // Stretches the value to 0..255: at 2 bits, 2 becomes 2 * 255 / 3 = 170.
                lv_opa_t coverage = (lv_opa_t)(value * 255 / max_value);
                lv_draw_sw_blend_pixel(layer, px, py, dsc->color, lv_draw_sw_opa_mul(coverage, dsc->opa));
            }
        }
    }
}

// Draws the length bytes of one line with its pen starting at x and its top at y.
void draw_line(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const char* line, uint32_t length,
               int32_t x, int32_t y, const lv_area_t* clip) {
    const lv_font_t* font = dsc->font;
    int32_t glyph_bottom = y + font->line_height - font->base_line; // the base line
    uint32_t i = 0;
    while (i < length) {
        uint32_t letter = lv_text_encoded_next(line, &i);
        if (letter == '\n' || letter == '\r') {
            continue;
        }
        // The following letter is read through a copy of the index, so the font can adjust the
        // spacing of the pair without the loop skipping a letter.
        uint32_t peek = i;
        uint32_t letter_next = i < length ? lv_text_encoded_next(line, &peek) : 0;
        lv_font_glyph_dsc_t glyph;
        if (lv_font_get_glyph_dsc(font, &glyph, letter, letter_next)) {
            // ofs_y counts upwards from the base line. With the base line at 116, a box 10 high
            // with ofs_y -2 starts at 108 and reaches two rows below it.
            draw_glyph(layer, dsc, &glyph, x + glyph.ofs_x, glyph_bottom - glyph.box_h - glyph.ofs_y, clip);
        }
        x += glyph.adv_w + dsc->letter_space;
    }
}

} // namespace

void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->color = lv_color_black();
    dsc->opa = LV_OPA_COVER;
    dsc->align = LV_TEXT_ALIGN_AUTO;
}

void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords) {
    if (dsc->text == nullptr || dsc->font == nullptr || dsc->opa < LV_OPA_MIN) {
        return;
    }
    // Text stays inside its own area.
    lv_area_t clip;
    if (!lv_draw_sw_clip(layer, coords, &clip)) {
        return;
    }
    int32_t max_width = lv_area_get_width(coords);
    int32_t line_step = dsc->font->line_height + dsc->line_space;
    int32_t y = coords->y1 + dsc->ofs_y;
    const char* text = dsc->text;
    uint32_t start = 0;
    // Stops at the end of the text or at the first line that starts below the clip area.
    while (text[start] != 0 && y <= clip.y2) {
        int32_t used = 0;
        uint32_t length =
            lv_text_get_next_line(text + start, dsc->font, dsc->letter_space, max_width, &used, dsc->flag);
        int32_t x = coords->x1 + dsc->ofs_x;
        // For a width of 100 and a line of 60, centring adds 20 and right alignment adds 40; other
        // values, AUTO included, start at the left.
        if (dsc->align == LV_TEXT_ALIGN_CENTER) {
            x += (max_width - used) / 2;
        } else if (dsc->align == LV_TEXT_ALIGN_RIGHT) {
            x += max_width - used;
        }
        // Lines wholly above the clip area are still measured, since start and y must move past
        // them.
        if (y + dsc->font->line_height > clip.y1) {
            draw_line(layer, dsc, text + start, length, x, y, &clip);
        }
        y += line_step;
        start += length;
    }
}

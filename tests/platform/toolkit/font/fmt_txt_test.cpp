#include "platform/toolkit/font/lv_font_fmt_txt.h"

#include <gtest/gtest.h>

namespace {

// Four glyphs of distinct advances (1..4 pixels), so a lookup shows which glyph a letter reached.
const lv_font_fmt_txt_glyph_dsc_t kGlyphs[] = {
    {0, 0, 0, 0, 0, 0}, {0, 16, 0, 0, 0, 0}, {0, 32, 0, 0, 0, 0}, {0, 48, 0, 0, 0, 0}, {0, 64, 0, 0, 0, 0},
};
const uint8_t kBitmap[] = {0};

struct Font {
    lv_font_fmt_txt_cmap_t cmap;
    lv_font_fmt_txt_dsc_t dsc{};
    lv_font_t font{};

    explicit Font(const lv_font_fmt_txt_cmap_t& c) : cmap(c) {
        dsc.glyph_bitmap = kBitmap;
        dsc.glyph_dsc = kGlyphs;
        dsc.cmaps = &cmap;
        dsc.cmap_num = 1;
        dsc.bpp = 1;
        font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
        font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
        font.line_height = 8;
        font.dsc = &dsc;
    }
    uint16_t width(uint32_t letter) const { return lv_font_get_glyph_width(&font, letter, 0); }
};

// Each kind of character map sends letters to the glyphs it lists; letters outside the range or the
// list have no glyph.
TEST(FontFmtTxt, CharacterMaps) {
    static const uint8_t ofs8[] = {3, 0, 2};
    static const uint16_t unicode[] = {0, 5, 300};
    static const uint16_t ofs16[] = {2, 3, 0};
    struct Case {
        const char* name;
        lv_font_fmt_txt_cmap_t cmap;
        std::vector<std::pair<uint32_t, uint16_t>> widths; // letter, expected advance (0: none)
    };
    const Case cases[] = {
        {"format 0 tiny",
         {0x41, 3, 1, nullptr, nullptr, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY},
         {{0x40, 0}, {0x41, 1}, {0x42, 2}, {0x43, 3}, {0x44, 0}}},
        {"format 0 full",
         {0x41, 3, 1, nullptr, ofs8, 3, LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL},
         {{0x41, 4}, {0x42, 1}, {0x43, 3}, {0x44, 0}}},
        {"sparse tiny",
         {0x400, 301, 1, unicode, nullptr, 3, LV_FONT_FMT_TXT_CMAP_SPARSE_TINY},
         {{0x400, 1}, {0x401, 0}, {0x405, 2}, {0x400 + 300, 3}, {0x400 + 301, 0}}},
        {"sparse full",
         {0x400, 301, 1, unicode, ofs16, 3, LV_FONT_FMT_TXT_CMAP_SPARSE_FULL},
         {{0x400, 3}, {0x405, 4}, {0x400 + 300, 1}, {0x406, 0}}},
    };
    for (const Case& c : cases) {
        Font font(c.cmap);
        for (const auto& [letter, width] : c.widths) {
            EXPECT_EQ(font.width(letter), width) << c.name << " U+" << std::hex << letter;
        }
    }
}

// Class kerning: the value of the glyphs' classes, none when either glyph has no class; a font with
// kerning switched off ignores it.
TEST(FontFmtTxt, KerningClasses) {
    static const uint8_t left[] = {0, 1, 2, 0, 1};
    static const uint8_t right[] = {0, 2, 0, 1, 1};
    static const int8_t values[] = {-16, -32, 16, 48}; // 2 x 2 classes, 4.4 fixed point
    lv_font_fmt_txt_kern_classes_t classes = {values, left, right, 2, 2};
    Font font({0x61, 4, 1, nullptr, nullptr, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY});
    font.dsc.kern_dsc = &classes;
    font.dsc.kern_classes = 1;
    font.dsc.kern_scale = 16;
    // a..d are glyphs 1..4 of advances 1..4.
    EXPECT_EQ(lv_font_get_glyph_width(&font.font, 'a', 'a'), 0); // classes (1, 2): -2 from 1 stops at 0
    EXPECT_EQ(lv_font_get_glyph_width(&font.font, 'b', 'b'), 2); // b has no right class
    EXPECT_EQ(lv_font_get_glyph_width(&font.font, 'b', 'c'), 3); // classes (2, 1): +1
    EXPECT_EQ(lv_font_get_glyph_width(&font.font, 'd', 'c'), 3); // classes (1, 1): -1 from 4
    EXPECT_EQ(lv_font_get_glyph_width(&font.font, 'c', 'a'), 3); // c has no left class
    font.font.kerning = LV_FONT_KERNING_NONE;
    EXPECT_EQ(lv_font_get_glyph_width(&font.font, 'd', 'c'), 4);
}

} // namespace

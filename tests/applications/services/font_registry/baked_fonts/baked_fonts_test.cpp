// The built-in fonts as the toolkit reads them: line metrics, and every glyph of their character ranges
// pixel for pixel at the place the source pixel font puts it; codes outside the ranges are not there.

#include "applications/services/font_registry/baked_fonts/baked_fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "platform/toolkit/font/lv_font_fmt_txt.h"
#include "tools/asset/bdf_font.h"
#include "tools/asset/compiled_font.h"

namespace {

using Pixels = std::set<std::pair<int, int>>; // (x right of the pen, y above the base line)

Pixels bdf_pixels(const vasset::BdfGlyph& g) {
    Pixels pixels;
    for (int row = 0; row < g.height; row++)
        for (int x = 0; x < g.width; x++)
            if (g.rows[static_cast<size_t>(row)][static_cast<size_t>(x)])
                pixels.insert({g.x_offset + x, g.y_offset + (g.height - 1 - row)});
    return pixels;
}

Pixels toolkit_pixels(lv_font_glyph_dsc_t& dsc) {
    Pixels pixels;
    const auto* bits = static_cast<const uint8_t*>(lv_font_get_glyph_bitmap(&dsc));
    for (int j = 0; j < dsc.box_h; j++)
        for (int i = 0; i < dsc.box_w; i++) {
            const size_t bit = static_cast<size_t>(j * dsc.box_w + i);
            if (bits[bit / 8] & (0x80 >> (bit % 8)))
                pixels.insert({dsc.ofs_x + i, dsc.ofs_y + (dsc.box_h - 1 - j)});
        }
    return pixels;
}

TEST(BakedFonts, GlyphsAreThoseOfTheirPixelFonts) {
    const struct {
        const lv_font_t* font;
        const char* source;
        int line_height;
    } cases[] = {
        {&lv_font_tamo_regular_5, "5x7", 9},
        {&lv_font_tamo_regular_7, "6x9", 11},
        {&lv_font_tamo_regular_9, "6x13", 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(lv_font_get_line_height(c.font), c.line_height);
        EXPECT_EQ(c.font->base_line, 2);
        std::ifstream in(std::string(VANTREL_BAKED_FONT_BDF_DIR) + "/" + c.source + ".bdf");
        const vasset::BdfFont bdf = vasset::read_bdf(in, c.source);
        size_t checked = 0;
        for (const vasset::CodeRange& range : vasset::builtin_font_ranges()) {
            for (uint32_t code : range) {
                auto glyph = bdf.glyphs.find(code);
                lv_font_glyph_dsc_t dsc{};
                const bool found = lv_font_get_glyph_dsc(c.font, &dsc, code, 0);
                ASSERT_EQ(found, glyph != bdf.glyphs.end()) << std::hex << code;
                if (!found)
                    continue;
                EXPECT_EQ(dsc.adv_w, glyph->second.advance) << std::hex << code;
                EXPECT_EQ(dsc.format, LV_FONT_GLYPH_FORMAT_A1) << std::hex << code;
                const Pixels expected = bdf_pixels(glyph->second);
                EXPECT_EQ(expected.empty() ? Pixels{} : toolkit_pixels(dsc), expected) << std::hex << code;
                checked++;
            }
        }
        // Every printable ASCII letter but the grave accent, the Cyrillic alphabet and more.
        EXPECT_GT(checked, 94u + 64u);
        lv_font_glyph_dsc_t dsc{};
        EXPECT_FALSE(lv_font_get_glyph_dsc(c.font, &dsc, 0x60, 0)) << "the grave accent is not covered";
        EXPECT_FALSE(lv_font_get_glyph_dsc(c.font, &dsc, 0x100, 0));
        EXPECT_TRUE(lv_font_get_glyph_dsc(c.font, &dsc, 0x416, 0)) << "Cyrillic Zhe";
    }
}

} // namespace

#include "platform/toolkit/draw/lv_draw.h"
#include "tests/platform/toolkit/fixture_font.h"
#include "tests/platform/toolkit/toolkit_canvas.h"

#include <gtest/gtest.h>

namespace {

using vtest::FixtureFont;
using vtest::ToolkitCanvas;

// Line height 6, base line 1: a line's glyph boxes stand on row 4 of the line (6 - 1 - 1).
const FixtureFont& block_font() {
    static const FixtureFont font(1, 6, 1,
                                  {
                                      {'A', 3, 0, 0, {"11", "11", "11"}},  // 2 x 3 on the base line
                                      {'g', 3, 0, -1, {"11", "01", "11"}}, // one row below it
                                      {'^', 3, 1, 3, {"1"}},               // one pixel, raised, shifted right
                                      {' ', 2, 0, 0, {}},
                                  });
    return font;
}

lv_draw_label_dsc_t text_of(const char* text, const lv_font_t* font) {
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.text = text;
    dsc.font = font;
    dsc.color = lv_color_white();
    return dsc;
}

void draw(ToolkitCanvas& canvas, const lv_draw_label_dsc_t& dsc, lv_area_t area) {
    lv_draw_label(canvas.layer(), &dsc, &area);
}

// Glyphs sit on the base line by their offsets; advances place them one after another.
TEST(DrawLabel, GlyphsOnTheBaseLine) {
    ToolkitCanvas canvas(10, 6, LV_COLOR_FORMAT_L8);
    draw(canvas, text_of("Ag^", block_font().font()), {0, 0, 9, 5});
    EXPECT_EQ(canvas.shape(), "..........\n"
                              ".......#..\n"
                              "##........\n"
                              "##.##.....\n"
                              "##..#.....\n"
                              "...##.....\n");
}

// Letter space widens each step; line space separates lines; a line break starts a new line.
TEST(DrawLabel, LetterAndLineSpace) {
    ToolkitCanvas canvas(10, 15, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t dsc = text_of("AA\nA", block_font().font());
    dsc.letter_space = 2;
    dsc.line_space = 3;
    draw(canvas, dsc, {0, 0, 9, 14});
    // First line: A at 0, A at 3 + 2. Second line's top at 6 + 3.
    EXPECT_EQ(canvas.grey(5, 2), 255);
    EXPECT_EQ(canvas.grey(4, 2), 0);
    EXPECT_EQ(canvas.grey(0, 11), 255);
    EXPECT_EQ(canvas.grey(0, 8), 0);
    EXPECT_EQ(canvas.grey(0, 13), 255);
    EXPECT_EQ(canvas.grey(0, 14), 0);
}

// Lines break after a space when the next word does not fit; each line is aligned in the area.
TEST(DrawLabel, WrapsAndAligns) {
    struct Case {
        lv_text_align_t align;
        int32_t first_x; // of the first line "AA" (6 pixels of advance) in an 8-pixel area
    };
    for (const Case& c :
         {Case{LV_TEXT_ALIGN_LEFT, 0}, Case{LV_TEXT_ALIGN_CENTER, 1}, Case{LV_TEXT_ALIGN_RIGHT, 2}}) {
        ToolkitCanvas canvas(8, 12, LV_COLOR_FORMAT_L8);
        lv_draw_label_dsc_t dsc = text_of("AA AA", block_font().font());
        dsc.align = c.align;
        draw(canvas, dsc, {0, 0, 7, 11});
        EXPECT_EQ(canvas.grey(c.first_x, 2), 255) << c.align;
        EXPECT_EQ(canvas.grey(c.first_x + 4, 2), 255) << c.align;
        EXPECT_EQ(canvas.grey(c.first_x, 8), 255) << c.align; // second line
        if (c.first_x > 0) {
            EXPECT_EQ(canvas.grey(c.first_x - 1, 2), 0) << c.align;
        }
    }
}

TEST(DrawLabel, ExpandFlagKeepsOneLine) {
    ToolkitCanvas canvas(16, 12, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t dsc = text_of("AA AA", block_font().font());
    dsc.flag = LV_TEXT_FLAG_EXPAND;
    draw(canvas, dsc, {0, 0, 15, 11});
    EXPECT_EQ(canvas.grey(11, 2), 255);
    EXPECT_EQ(canvas.grey(0, 8), 0);
}

// Text stays inside its own area and the clip area, also when shifted by its scroll offset.
TEST(DrawLabel, ClippedToAreaAndClip) {
    ToolkitCanvas canvas(12, 6, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t dsc = text_of("AAAA", block_font().font());
    dsc.flag = LV_TEXT_FLAG_EXPAND;
    dsc.ofs_x = -4;
    draw(canvas, dsc, {2, 0, 6, 5});
    // Unshifted the glyphs would start at 2, 5, 8, 11; shifted by -4 at -2, 1, 4, 7 and cut to 2..6.
    EXPECT_EQ(canvas.shape(), "............\n"
                              "............\n"
                              "..#.##......\n"
                              "..#.##......\n"
                              "..#.##......\n"
                              "............\n");
    ToolkitCanvas clipped(12, 6, LV_COLOR_FORMAT_L8);
    clipped.set_clip({0, 0, 11, 2});
    draw(clipped, text_of("A", block_font().font()), {0, 0, 11, 5});
    EXPECT_EQ(clipped.grey(0, 2), 255);
    EXPECT_EQ(clipped.grey(0, 3), 0);
}

struct DepthCase {
    uint8_t bpp;
    const char* row;       // one row of two pixels
    uint8_t expected_left; // grey of white text over black
    uint8_t expected_right;
};

class DrawLabelDepth : public testing::TestWithParam<DepthCase> {};

// Glyph pixel values become coverage: the largest value is opaque, smaller ones in proportion.
TEST_P(DrawLabelDepth, ValuesBecomeCoverage) {
    const DepthCase& c = GetParam();
    FixtureFont font(c.bpp, 4, 0, {{'x', 2, 0, 0, {c.row}}});
    ToolkitCanvas canvas(2, 4, LV_COLOR_FORMAT_L8);
    draw(canvas, text_of("x", font.font()), {0, 0, 1, 3});
    EXPECT_EQ(canvas.grey(0, 3), c.expected_left);
    EXPECT_EQ(canvas.grey(1, 3), c.expected_right);
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawLabelDepth,
                         testing::Values(DepthCase{1, "10", 255, 0}, DepthCase{2, "31", 255, 85},
                                         DepthCase{4, "F8", 255, 136}, DepthCase{8, "F4", 255, 68}));

TEST(DrawLabel, ColourAndOpacityOnRgb) {
    ToolkitCanvas canvas(3, 6, LV_COLOR_FORMAT_RGB888);
    lv_draw_label_dsc_t dsc = text_of("A", block_font().font());
    dsc.color = lv_color_hex(0x16A34A);
    dsc.opa = LV_OPA_50;
    draw(canvas, dsc, {0, 0, 2, 5});
    EXPECT_TRUE(lv_color_eq(canvas.rgb(0, 2), lv_color_make(0x0B, 0x51, 0x25)));
}

// Kerning moves the next glyph by the pair's value (4.4 fixed point: -16 is one pixel closer).
TEST(DrawLabel, KerningPairs) {
    FixtureFont font(1, 6, 1, {{'A', 3, 0, 0, {"11", "11", "11"}}, {'g', 3, 0, 0, {"1"}}}, {{'A', 'g', -16}});
    EXPECT_EQ(lv_font_get_glyph_width(font.font(), 'A', 'g'), 2);
    EXPECT_EQ(lv_font_get_glyph_width(font.font(), 'A', 'A'), 3);
    EXPECT_EQ(lv_font_get_glyph_width(font.font(), 'g', 'A'), 3);
    ToolkitCanvas canvas(6, 6, LV_COLOR_FORMAT_L8);
    draw(canvas, text_of("Ag", font.font()), {0, 0, 5, 5});
    EXPECT_EQ(canvas.grey(2, 4), 255);
}

// A glyph the font lacks is asked of its fallback; one that no font has is skipped.
TEST(DrawLabel, FallbackFontAndMissingGlyphs) {
    FixtureFont extra(1, 6, 1, {{'#', 2, 0, 0, {"1", "1"}}});
    FixtureFont main_font(1, 6, 1, {{'A', 3, 0, 0, {"11", "11", "11"}}});
    lv_font_t with_fallback = *main_font.font();
    with_fallback.fallback = extra.font();
    EXPECT_EQ(lv_font_get_glyph_width(&with_fallback, '#', 0), 2);
    EXPECT_EQ(lv_font_get_glyph_width(&with_fallback, '?', 0), 0);
    ToolkitCanvas canvas(6, 6, LV_COLOR_FORMAT_L8);
    draw(canvas, text_of("?#A", &with_fallback), {0, 0, 5, 5});
    EXPECT_EQ(canvas.grey(0, 4), 255); // '#' first: '?' took no room
    EXPECT_EQ(canvas.grey(2, 4), 255);
}

} // namespace

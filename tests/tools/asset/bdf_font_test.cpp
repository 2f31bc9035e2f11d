// BDF pixel fonts: glyphs read with their boxes and bits, cut to their ink and packed for the compiled font
// format with the character maps that find them; broken files refused with the line.

#include <gtest/gtest.h>

#include <sstream>

#include "tools/asset/asset_error.h"
#include "tools/asset/bdf_font.h"
#include "tools/asset/compiled_font.h"

namespace vasset {
namespace {

// 'A' in a 4 x 6 box one row below the base line, with a blank column on the right and a blank top row;
// 'B' wider than a byte; a space; a glyph without an encoding.
const char kFont[] = R"(STARTFONT 2.1
FONT -test-fixed
SIZE 6 75 75
FONTBOUNDINGBOX 10 6 0 -1
STARTPROPERTIES 2
FONT_ASCENT 5
FONT_DESCENT 1
ENDPROPERTIES
CHARS 4
STARTCHAR A
ENCODING 65
DWIDTH 5 0
BBX 4 6 0 -1
BITMAP
00
40
A0
E0
A0
00
ENDCHAR
STARTCHAR B
ENCODING 66
DWIDTH 11 0
BBX 10 2 1 0
BITMAP
FFC0
8040
ENDCHAR
STARTCHAR space
ENCODING 32
DWIDTH 5 0
BBX 0 0 0 0
BITMAP
ENDCHAR
STARTCHAR unnamed
ENCODING -1
DWIDTH 5 0
BBX 1 1 0 0
BITMAP
80
ENDCHAR
ENDFONT
)";

BdfFont fixture() {
    std::istringstream in(kFont);
    return read_bdf(in, "test.bdf");
}

TEST(AssetBdf, GlyphsWithBoxesAndBits) {
    const BdfFont font = fixture();
    EXPECT_EQ(font.ascent, 5);
    EXPECT_EQ(font.descent, 1);
    ASSERT_EQ(font.glyphs.size(), 3u) << "the glyph without an encoding is left out";
    const BdfGlyph& a = font.glyphs.at('A');
    EXPECT_EQ(a.advance, 5);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 6);
    EXPECT_EQ(a.y_offset, -1);
    EXPECT_EQ(a.rows[2], (std::vector<bool>{true, false, true, false}));
    const BdfGlyph& b = font.glyphs.at('B');
    EXPECT_EQ(b.rows[0], std::vector<bool>(10, true));
    EXPECT_EQ(b.rows[1],
              (std::vector<bool>{true, false, false, false, false, false, false, false, false, true}));
}

TEST(AssetBdf, GlyphsCutToTheirInkAndPacked) {
    const CompiledFont font = extract_glyphs(fixture(), {{0x20, 0x21}, {'A', 'B'}, {'C', 'D'}, {'A', 'Z'}});
    // The space (0x21 missing), A and B, nothing of C and D, A again (Z missing): a map each but for C D.
    ASSERT_EQ(font.cmaps.size(), 3u);
    EXPECT_EQ(font.cmaps[0].range_start, 0x20u);
    EXPECT_EQ(font.cmaps[0].range_length, 1u);
    EXPECT_TRUE(font.cmaps[0].offsets.empty());
    EXPECT_EQ(font.cmaps[1].glyph_id_start, 2u);
    EXPECT_EQ(font.cmaps[1].range_length, 2u);
    EXPECT_EQ(font.cmaps[2].glyph_id_start, 4u);
    EXPECT_EQ(font.cmaps[2].range_length, 1u);
    ASSERT_EQ(font.glyphs.size(), 4u);

    const PackedGlyph& space = font.glyphs[0];
    EXPECT_EQ(space.advance, 5);
    EXPECT_EQ(space.box_w, 0);
    EXPECT_TRUE(space.bitmap.empty());
    // A: the ink is 3 x 4 (rows 1..4, columns 0..2); its bottom row is the base line's.
    const PackedGlyph& a = font.glyphs[1];
    EXPECT_EQ(a.box_w, 3);
    EXPECT_EQ(a.box_h, 4);
    EXPECT_EQ(a.ofs_x, 0);
    EXPECT_EQ(a.ofs_y, 0);
    // 010 101 111 101, no row padding: 0101 0111 1101 -> 0x57 0xD0.
    EXPECT_EQ(a.bitmap, (std::vector<uint8_t>{0x57, 0xD0}));
    const PackedGlyph& b = font.glyphs[2];
    EXPECT_EQ(b.box_w, 10);
    EXPECT_EQ(b.ofs_x, 1);
    EXPECT_EQ(b.bitmap, (std::vector<uint8_t>{0xFF, 0xE0, 0x10}));
}

TEST(AssetBdf, SparseRangesListTheCodesPresent) {
    const CompiledFont font = extract_glyphs(fixture(), {{0x20, 'A', 0x400}});
    ASSERT_EQ(font.cmaps.size(), 1u);
    EXPECT_EQ(font.cmaps[0].range_start, 0x20u);
    EXPECT_EQ(font.cmaps[0].range_length, 'A' - 0x20 + 1u);
    EXPECT_EQ(font.cmaps[0].offsets, (std::vector<uint16_t>{0, 'A' - 0x20}));
    const std::string source = compiled_font_source(font, "lv_font_test", 9, 2, "test.bdf");
    EXPECT_NE(source.find("const lv_font_t lv_font_test = {"), std::string::npos);
    EXPECT_NE(source.find("LV_FONT_FMT_TXT_CMAP_SPARSE_TINY"), std::string::npos);
    EXPECT_NE(source.find(".line_height = 9"), std::string::npos);
    EXPECT_NE(source.find(".adv_w = 80"), std::string::npos) << "advances in 1/16 pixel";
}

TEST(AssetBdf, BrokenFontsNameTheLine) {
    const struct {
        const char* text;
        const char* message_part;
    } cases[] = {
        {"", "test.bdf:0: ends before ENDFONT"},
        {"FONT x\n", "test.bdf:1: expected STARTFONT"},
        {"STARTFONT 2.1\nFONT_ASCENT 5\nENDFONT\n", "no FONT_ASCENT and FONT_DESCENT"},
        {"STARTFONT 2.1\nFONT_ASCENT x\n", "test.bdf:2: expected a number"},
        {"STARTFONT 2.1\nSTARTCHAR a\nENCODING 97\nBITMAP\n", "test.bdf:4: BITMAP before BBX"},
        {"STARTFONT 2.1\nSTARTCHAR a\nBBX 8 1 0 0\nBITMAP\nZZ\n", "'ZZ' is not a hexadecimal bitmap row"},
        {"STARTFONT 2.1\nSTARTCHAR a\nBBX 12 1 0 0\nBITMAP\nFF\n", "shorter than the box"},
        {"STARTFONT 2.1\nSTARTCHAR a\nBBX 8 2 0 0\nENDCHAR\n", "without its BITMAP"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        try {
            read_bdf(in, "test.bdf");
            ADD_FAILURE() << c.message_part << ": accepted";
        } catch (const AssetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace vasset

#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/font/lv_binfont_loader.h"
#include "tests/platform/toolkit/host_file_drive.h"
#include "tests/platform/toolkit/toolkit_canvas.h"
#include "tests/support/host_files.h"

#include <gtest/gtest.h>

#include <vector>

// lv_font_conv's C output of the same font as kSerifAbc below (its first lines say how it was made),
// compiled against our records. It is C, which lets designated initializers leave members out.
#define LV_LVGL_H_INCLUDE_SIMPLE
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "serif_abc_9.c"
#pragma GCC diagnostic pop

namespace {

// lv_font_conv 1.5.3: --font DejaVuSerif.ttf -r 0x41-0x43 --size 9 --bpp 1 --format bin --no-compress.
// Three glyphs, one kerning pair (B, C). Its --format lvgl output holds, per glyph: A adv_w 104, box 7 x 7,
// bitmap 10 61 22 47 90 a1 00; B adv_w 106, box 6 x 7; C adv_w 110, box 6 x 7, ofs_x 1; kern (B, C) 3;
// line height 7, base line 0.
const std::vector<uint8_t> kSerifAbc = {
    0x30, 0x00, 0x00, 0x00, 0x68, 0x65, 0x61, 0x64, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x09, 0x00, 0x07,
    0x00, 0x00, 0x00, 0x07, 0x00, 0xfe, 0xff, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00,
    0x00, 0x63, 0x6d, 0x61, 0x70, 0x01, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00, 0x6c, 0x6f, 0x63, 0x61, 0x04,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x11, 0x00, 0x19, 0x00, 0x24, 0x00, 0x00, 0x00, 0x67, 0x6c,
    0x79, 0x66, 0x68, 0x0f, 0xc4, 0x18, 0x48, 0x91, 0xe4, 0x28, 0x40, 0x6a, 0x0d, 0xfe, 0x49, 0x27, 0x13,
    0x45, 0xe0, 0x6e, 0x4d, 0xde, 0x86, 0x08, 0x20, 0x85, 0xe0, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    0x6b, 0x65, 0x72, 0x6e, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x03, 0x03, 0x00,
};

class BinfontLoader : public testing::Test {
  protected:
    BinfontLoader() : dir_(vtest::scratch_dir("toolkit-binfont")), drive_('C', dir_, 5120) {}

    lv_font_t* load(const std::vector<uint8_t>& bytes) {
        vtest::save_file(dir_ / "f.font", bytes);
        return lv_binfont_create("/f.font");
    }

    std::filesystem::path dir_;
    vtest::HostFileDrive drive_;
};

TEST_F(BinfontLoader, ReadsGlyphsMetricsAndKerning) {
    lv_font_t* font = load(kSerifAbc);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->line_height, 7);
    EXPECT_EQ(font->base_line, 0);

    lv_font_glyph_dsc_t glyph;
    ASSERT_TRUE(lv_font_get_glyph_dsc(font, &glyph, 'A', 0));
    EXPECT_EQ(glyph.box_w, 7);
    EXPECT_EQ(glyph.box_h, 7);
    EXPECT_EQ(glyph.adv_w, 7); // 104 / 16 = 6.5, rounded
    EXPECT_EQ(glyph.format, LV_FONT_GLYPH_FORMAT_A1);
    const uint8_t* bitmap = static_cast<const uint8_t*>(lv_font_get_glyph_bitmap(&glyph));
    EXPECT_EQ(std::vector<uint8_t>(bitmap, bitmap + 7),
              (std::vector<uint8_t>{0x10, 0x61, 0x22, 0x47, 0x90, 0xa1, 0x00}));

    ASSERT_TRUE(lv_font_get_glyph_dsc(font, &glyph, 'C', 0));
    EXPECT_EQ(glyph.ofs_x, 1);
    EXPECT_EQ(lv_font_get_glyph_width(font, 'B', 0), 7);   // 106 / 16
    EXPECT_EQ(lv_font_get_glyph_width(font, 'B', 'C'), 7); // (106 + 3) / 16
    EXPECT_EQ(lv_font_get_glyph_width(font, 'B', 'A'), 7);
    EXPECT_FALSE(lv_font_get_glyph_dsc(font, &glyph, 'D', 0));
    lv_binfont_destroy(font);
}

// The binary file and the tool's C output of the same font hold the same glyphs and draw the same text.
TEST_F(BinfontLoader, MatchesTheToolsCompiledOutput) {
    lv_font_t* font = load(kSerifAbc);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->line_height, serif_abc_9.line_height);
    EXPECT_EQ(font->base_line, serif_abc_9.base_line);
    for (uint32_t letter : {'A', 'B', 'C'}) {
        lv_font_glyph_dsc_t got;
        lv_font_glyph_dsc_t want;
        ASSERT_TRUE(lv_font_get_glyph_dsc(font, &got, letter, 'C'));
        ASSERT_TRUE(lv_font_get_glyph_dsc(&serif_abc_9, &want, letter, 'C'));
        EXPECT_EQ(got.adv_w, want.adv_w);
        EXPECT_EQ(got.box_w, want.box_w);
        EXPECT_EQ(got.box_h, want.box_h);
        EXPECT_EQ(got.ofs_x, want.ofs_x);
        EXPECT_EQ(got.ofs_y, want.ofs_y);
    }
    vtest::ToolkitCanvas from_file(24, 10, LV_COLOR_FORMAT_L8);
    vtest::ToolkitCanvas compiled(24, 10, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.color = lv_color_white();
    dsc.text = "CAB BC";
    lv_area_t area = {0, 0, 23, 9};
    dsc.font = font;
    lv_draw_label(from_file.layer(), &dsc, &area);
    dsc.font = &serif_abc_9;
    lv_draw_label(compiled.layer(), &dsc, &area);
    EXPECT_EQ(from_file.shape(), compiled.shape());
    EXPECT_EQ(from_file.bytes(), compiled.bytes());
    lv_binfont_destroy(font);
}

// The font file is read through the toolkit's drive, prefix or not.
TEST_F(BinfontLoader, ThroughTheDrive) {
    vtest::save_file(dir_ / "f.font", kSerifAbc);
    lv_font_t* font = lv_binfont_create("C:/f.font");
    ASSERT_NE(font, nullptr);
    lv_binfont_destroy(font);
    EXPECT_EQ(drive_.opened_paths(), std::vector<std::string>{"/f.font"});
    EXPECT_EQ(lv_binfont_create("/missing.font"), nullptr);
}

// The fixture with its character map replaced: one subtable of the given type and entries, its data
// after the 16-byte subtable header.
std::vector<uint8_t> with_cmap(uint8_t type, uint16_t range_length, uint16_t entries,
                               std::vector<uint8_t> data) {
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
    auto u16 = [](std::vector<uint8_t>& out, uint32_t v) {
        out.push_back((uint8_t)v);
        out.push_back((uint8_t)(v >> 8));
    };
    auto u32 = [&](std::vector<uint8_t>& out, uint32_t v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    };
    std::vector<uint8_t> cmap;
    u32(cmap, (uint32_t)(28 + data.size()));
    cmap.insert(cmap.end(), {'c', 'm', 'a', 'p'});
    u32(cmap, 1);
    u32(cmap, 28); // data offset from the table's start
    u32(cmap, 'A');
    u16(cmap, range_length);
    u16(cmap, 1);
    u16(cmap, entries);
    cmap.push_back(type);
    cmap.push_back(0);
    cmap.insert(cmap.end(), data.begin(), data.end());
    std::vector<uint8_t> file(kSerifAbc.begin(), kSerifAbc.begin() + 0x30);
    file.insert(file.end(), cmap.begin(), cmap.end());
    file.insert(file.end(), kSerifAbc.begin() + 0x4C, kSerifAbc.end());
    return file;
}

// Each map type reads its lists from the file: A, B and C are the glyphs of boxes 7 wide, 6 wide and 6
// wide shifted right by one.
TEST_F(BinfontLoader, CharacterMapTypes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::pair<uint32_t, char>> glyphs; // letter, the glyph it shows (0: none)
    };
    const Case cases[] = {
        {"format 0 full", with_cmap(0, 3, 3, {2, 0, 1}), {{'A', 'C'}, {'B', 'A'}, {'C', 'B'}, {'D', 0}}},
        {"sparse full",
         with_cmap(1, 6, 3, {0, 0, 2, 0, 5, 0, 1, 0, 2, 0, 0, 0}),
         {{'A', 'B'}, {'B', 0}, {'C', 'C'}, {'F', 'A'}}},
        {"format 0 tiny", with_cmap(2, 3, 0, {}), {{'A', 'A'}, {'B', 'B'}, {'C', 'C'}}},
        {"sparse tiny",
         with_cmap(3, 6, 3, {0, 0, 2, 0, 5, 0}),
         {{'A', 'A'}, {'C', 'B'}, {'F', 'C'}, {'E', 0}}},
    };
    for (const Case& c : cases) {
        lv_font_t* font = load(c.file);
        ASSERT_NE(font, nullptr) << c.name;
        for (const auto& [letter, shown] : c.glyphs) {
            lv_font_glyph_dsc_t glyph;
            bool found = lv_font_get_glyph_dsc(font, &glyph, letter, 0);
            EXPECT_EQ(found, shown != 0) << c.name << " " << (char)letter;
            if (found && shown != 0) {
                EXPECT_EQ(glyph.box_w, shown == 'A' ? 7 : 6) << c.name << " " << (char)letter;
                EXPECT_EQ(glyph.ofs_x, shown == 'C' ? 1 : 0) << c.name << " " << (char)letter;
            }
        }
        lv_binfont_destroy(font);
    }
    // Maps that would reach past the font's glyphs are refused.
    for (const std::vector<uint8_t>& file :
         {with_cmap(0, 3, 3, {2, 0, 3}), with_cmap(1, 3, 1, {0, 0, 3, 0}),
          with_cmap(3, 9, 4, {0, 0, 1, 0, 2, 0, 3, 0}), with_cmap(0, 3, 2, {0, 0})}) {
        lv_font_t* font = load(file);
        EXPECT_EQ(font, nullptr);
        lv_binfont_destroy(font);
    }
}

// Every file cut short is refused.
TEST_F(BinfontLoader, RefusesEveryTruncation) {
    for (size_t n = 0; n < kSerifAbc.size(); ++n) {
        std::vector<uint8_t> cut(kSerifAbc.begin(), kSerifAbc.begin() + (long)n);
        lv_font_t* font = load(cut);
        EXPECT_EQ(font, nullptr) << "cut to " << n;
        lv_binfont_destroy(font);
    }
}

TEST_F(BinfontLoader, RefusesBrokenFields) {
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"head label", 4, 'x'},
        {"bits per pixel 3", 0x25, 3},
        {"compressed bitmaps", 0x29, 1},
        {"head larger than the file", 0, 0xF0},
        {"cmap label", 0x34, 'x'},
        {"no character maps", 0x38, 0},
        {"character map beyond the glyphs", 0x44, 9}, // range length 9 from glyph 1 of 4
        {"character map data outside its table", 0x3C, 0xF0},
        {"glyph record past its table", 0x5E, 0x30},
        {"glyphs out of order", 0x5C, 0x20},
        {"unknown kerning format", 0x8C, 7},
        {"kerning pair count too large", 0x90, 0x50},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = kSerifAbc;
        bytes.at(c.offset) = c.value;
        lv_font_t* font = load(bytes);
        EXPECT_EQ(font, nullptr) << c.name;
        lv_binfont_destroy(font);
    }
}

// Any byte changed to any of a few values: the loader either refuses the file or gives a font that draws
// without reading outside what it holds (the sanitizers watch).
TEST_F(BinfontLoader, SurvivesCorruptBytes) {
    vtest::ToolkitCanvas canvas(24, 10, LV_COLOR_FORMAT_L8);
    for (size_t at = 0; at < kSerifAbc.size(); ++at) {
        for (uint8_t value :
             {uint8_t{0x00}, uint8_t{0xFF}, uint8_t(kSerifAbc[at] ^ 0x80), uint8_t(kSerifAbc[at] + 1)}) {
            std::vector<uint8_t> bytes = kSerifAbc;
            bytes[at] = value;
            lv_font_t* font = load(bytes);
            if (font != nullptr) {
                lv_draw_label_dsc_t dsc;
                lv_draw_label_dsc_init(&dsc);
                dsc.text = "ABCABC\xE2\x82\xAC";
                dsc.font = font;
                lv_area_t area = {0, 0, 23, 9};
                lv_draw_label(canvas.layer(), &dsc, &area);
            }
            lv_binfont_destroy(font);
        }
    }
}

} // namespace

// Fonts made by lv_font_conv (the npm peer, installed by scripts/setup.sh) from Debian's DejaVu fonts: the
// binary file our loader reads must give the same glyphs as the C source the tool writes for the same
// font, which we read back as compiled text-font records.
#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/font/lv_binfont_loader.h"
#include "tests/platform/toolkit/font/lvgl_font_source.h"
#include "tests/platform/toolkit/host_file_drive.h"
#include "tests/platform/toolkit/toolkit_canvas.h"
#include "tests/support/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// SetUp joins each case's ttf name to this directory; a font missing there fails the case instead
// of skipping it.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// One conversion to compare. name becomes part of the gtest test name, so it must be unique and
// hold only letters, digits and underscores. Each entry of options is passed to the tool as a
// separate word, so a flag and its value take two entries. kerned is an expectation checked twice:
// that some pair of letters kerns, and that the loaded font keeps fractional advances.
struct PeerFont {
    const char* name;
    const char* ttf;
    int size;
    int bpp;
    std::vector<std::string> options; // ranges and kerning choices
    bool kerned;
};

// gtest finds this by argument-dependent lookup and prints the name in failure messages, instead
// of a dump of the struct's bytes.
void PrintTo(const PeerFont& font, std::ostream* os) {
    *os << font.name;
}

std::string name_of(const testing::TestParamInfo<PeerFont>& info) {
    return info.param.name;
}

// Converts the case's font twice with the same options, so any difference between the two results
// comes from the output format or from how it is read. Each test loads the binary file itself,
// while source_ owns the tables of the C version and must outlive any pointer taken from
// source_->font().
class BinfontPeer : public testing::TestWithParam<PeerFont> {
  protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test meets a
        // null source_.
        const fs::path tool = fs::path(VANTREL_SOURCE_DIR) / "build/peers/node_modules/.bin/lv_font_conv";
        ASSERT_TRUE(fs::exists(tool)) << "lv_font_conv is not installed: run scripts/setup.sh";
        ASSERT_TRUE(fs::exists(kDejaVu / GetParam().ttf)) << "fonts-dejavu-core is not installed";
        dir_ = vtest::scratch_dir("toolkit-binfont-peer");
        for (const char* format : {"bin", "lvgl"}) {
            // Without compression the bitmaps stay plain packed bits, which the byte count in
            // SameGlyphsAsTheCSource depends on. The output name is relative and the results are
            // picked up from dir_, so the tool has to run there.
            std::vector<std::string> words = {tool.string(),
                                              "--font",
                                              (kDejaVu / GetParam().ttf).string(),
                                              "--size",
                                              std::to_string(GetParam().size),
                                              "--bpp",
                                              std::to_string(GetParam().bpp),
                                              "--format",
                                              format,
                                              "--no-compress",
                                              "-o",
                                              std::string("font.") +
                                                  (format == std::string("bin") ? "font" : "c")};
            words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
            vtest::CommandRun run = vtest::run_command(words, dir_);
            ASSERT_EQ(run.code, 0) << run.err;
        }
        source_ = std::make_unique<vtest::LvglFontSource>(vtest::load_text(dir_ / "font.c"));
    }

    fs::path dir_;
    std::unique_ptr<vtest::LvglFontSource> source_;
};

// dsc is an untyped pointer, so this holds only for text-format fonts, as both fonts here are. It
// gives access to the raw advances in sixteenths of a pixel, which lv_font_get_glyph_dsc hands out
// only as whole pixels.
const lv_font_fmt_txt_dsc_t& records_of(const lv_font_t* font) {
    return *static_cast<const lv_font_fmt_txt_dsc_t*>(font->dsc);
}

// Whether the font's advances are whole pixels: lv_font_conv writes them so in binary files of fonts
// without kerning, rounded from the font's own units, where the C source keeps sixteenths.
bool whole_pixel_advances(const lv_font_t* font, const std::vector<uint32_t>& letters) {
    for (uint32_t letter : letters) {
        // A next letter of 0 asks for the glyph without kerning. The index found leads to the raw
        // record: an advance of 104 is 6.5 pixels and settles the answer as false, while 96 is
        // exactly 6 and the search goes on.
        lv_font_glyph_dsc_t glyph;
        if (lv_font_get_glyph_dsc(font, &glyph, letter, 0) &&
            records_of(font).glyph_dsc[glyph.gid.index].adv_w % 16 != 0) {
            return false;
        }
    }
    return true;
}

// Each glyph's box, offsets, advance and every bitmap bit; the kerning between every pair of letters.
TEST_P(BinfontPeer, SameGlyphsAsTheCSource) {
    // The drive has to exist before the font is opened: the path below has no drive prefix, so it
    // goes to drive C.
    vtest::HostFileDrive drive('C', dir_, 5120);
    lv_font_t* loaded = lv_binfont_create("/font.font");
    ASSERT_NE(loaded, nullptr);
    const lv_font_t* reference = source_->font();
    EXPECT_EQ(loaded->line_height, reference->line_height);
    EXPECT_EQ(loaded->base_line, reference->base_line);

    const std::vector<uint32_t> letters = source_->letters();
    const bool whole_pixels = whole_pixel_advances(loaded, letters);
    EXPECT_EQ(whole_pixels, !GetParam().kerned);
    for (uint32_t letter : letters) {
        lv_font_glyph_dsc_t got;
        lv_font_glyph_dsc_t want;
        ASSERT_TRUE(lv_font_get_glyph_dsc(reference, &want, letter, 0)) << letter;
        ASSERT_TRUE(lv_font_get_glyph_dsc(loaded, &got, letter, 0)) << letter;
        // The C source's sixteenths are themselves rounded, so 104, shown as exactly 6.5 pixels,
        // may come from a value just above or below the half. The binary file may then say 6 or 7,
        // and both pass. Any other advance must agree exactly.
        uint32_t sixteenths = records_of(reference).glyph_dsc[want.gid.index].adv_w;
        if (!whole_pixels || sixteenths % 16 != 8) {
            EXPECT_EQ(got.adv_w, want.adv_w) << letter;
        } else {
            EXPECT_NEAR(got.adv_w, sixteenths / 16.0, 0.5) << letter; // a half pixel rounds either way
        }
        EXPECT_EQ(got.box_w, want.box_w) << letter;
        EXPECT_EQ(got.box_h, want.box_h) << letter;
        EXPECT_EQ(got.ofs_x, want.ofs_x) << letter;
        EXPECT_EQ(got.ofs_y, want.ofs_y) << letter;
        EXPECT_EQ(got.format, GetParam().bpp) << letter;
        // Rows follow each other without padding and only the glyph's end is rounded up to a byte:
        // 7 x 7 pixels at 1 bit are 49 bits, (49 + 7) / 8 = 7 bytes. A glyph without pixels
        // compares two empty vectors.
        size_t bytes = ((size_t)want.box_w * want.box_h * GetParam().bpp + 7) / 8;
        const uint8_t* got_bits = static_cast<const uint8_t*>(lv_font_get_glyph_bitmap(&got));
        const uint8_t* want_bits = static_cast<const uint8_t*>(lv_font_get_glyph_bitmap(&want));
        EXPECT_EQ(std::vector<uint8_t>(got_bits, got_bits + bytes),
                  std::vector<uint8_t>(want_bits, want_bits + bytes))
            << letter;
    }

    if (whole_pixels) {
        // This changes the tables behind reference in place, so it must come after the loop above,
        // which compares the tool's own advances.
        source_->take_advances_from(records_of(loaded)); // so that only kerning can differ below
    }
    int kerned_pairs = 0;
    for (uint32_t left : letters) {
        for (uint32_t right : letters) {
            uint16_t got = lv_font_get_glyph_width(loaded, left, right);
            EXPECT_EQ(got, lv_font_get_glyph_width(reference, left, right)) << left << " " << right;
            // A right letter of 0 gives the unkerned width, so this counts the pairs whose kerning
            // survives rounding to whole pixels. The count catches the case where both fonts agree
            // merely because neither kerns.
            kerned_pairs += got != lv_font_get_glyph_width(loaded, left, 0);
        }
    }
    EXPECT_EQ(kerned_pairs > 0, GetParam().kerned);
    lv_binfont_destroy(loaded);
}

// The same text drawn with either font gives the same pixels.
TEST_P(BinfontPeer, SameText) {
    vtest::HostFileDrive drive('C', dir_, 5120);
    lv_font_t* loaded = lv_binfont_create("C:/font.font");
    ASSERT_NE(loaded, nullptr);
    // Advances rounded differently would shift the letters after them and make the pixels differ
    // for a reason the glyph test already allows for.
    if (whole_pixel_advances(loaded, source_->letters())) {
        source_->take_advances_from(records_of(loaded));
    }
    vtest::ToolkitCanvas with_file(160, 80, LV_COLOR_FORMAT_L8);
    vtest::ToolkitCanvas with_source(160, 80, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.color = lv_color_white();
    // The characters beyond 0x7E lie outside the ranges of several cases; there the two fonts must
    // also agree on how a missing glyph is drawn.
    dsc.text = "Installing update... 42 %\nAVAWAY Tjo, fi \xC2\xB0\xE2\x80\x94 \xD0\x96";
    // Area edges are inclusive, so 2 to 157 is 156 pixels wide and leaves a border of two pixels
    // on each side.
    lv_area_t area = {2, 2, 157, 77};
    dsc.font = loaded;
    lv_draw_label(with_file.layer(), &dsc, &area);
    dsc.font = source_->font();
    lv_draw_label(with_source.layer(), &dsc, &area);
    EXPECT_EQ(with_file.bytes(), with_source.bytes());
    // Two blank canvases would also be equal, so this proves that something was drawn.
    EXPECT_NE(with_file.bytes(), std::vector<uint8_t>(160 * 80, 0));
    lv_binfont_destroy(loaded);
}

// Every case runs both tests. Between them they cover 1, 2, 4 and 8 bits per pixel, sparse
// character maps, and kerning by pairs and by classes. The range 0x20-0x17F spans 352 code points,
// enough for glyph ids that no longer fit in a byte.
INSTANTIATE_TEST_SUITE_P(
    LvFontConv, BinfontPeer,
    testing::Values(PeerFont{"Sans9Bpp1", "DejaVuSans.ttf", 9, 1, {"-r", "0x20-0x7E"}, false},
                    PeerFont{"Sans13Bpp4", "DejaVuSans.ttf", 13, 4, {"-r", "0x20-0x7E"}, false},
                    PeerFont{
                        "Sans11Bpp2Sparse",
                        "DejaVuSans.ttf",
                        11,
                        2,
                        {"-r", "0x20-0x7E", "-r", "0xA0-0xFF", "-r", "0x410-0x44F", "--symbols", "—€←↑→↓™…"},
                        false},
                    PeerFont{"Serif13Bpp2KernPairs", "DejaVuSerif.ttf", 13, 2, {"-r", "0x20-0x7E"}, true},
                    PeerFont{"Serif9Bpp1KernClasses",
                             "DejaVuSerif.ttf",
                             9,
                             1,
                             {"-r", "0x20-0x7E", "--force-fast-kern-format"},
                             true},
                    PeerFont{"Serif10Bpp4WideIds", "DejaVuSerif.ttf", 10, 4, {"-r", "0x20-0x17F"}, true},
                    PeerFont{"Sans12Bpp8", "DejaVuSans.ttf", 12, 8, {"-r", "0x20-0x7E"}, false}),
    name_of);

} // namespace

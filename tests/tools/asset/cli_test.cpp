// vantrel-asset run as a program: each command's file from real PNG files, what `show` draws of it, and the
// exit statuses of bad inputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tools/asset/anim_file_writer.h"
#include "tools/asset/lvgl_image.h"
#include "tools/asset/rgba_image.h"

namespace vasset {
namespace {

namespace fs = std::filesystem;

// Puts the path of the built binary in front of the arguments and runs it with dir, so the plain
// file names in the tests below are names inside the scratch folder.
vtest::CommandRun asset(const std::vector<std::string>& arguments, const fs::path& dir) {
    std::vector<std::string> words = {std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-asset"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return vtest::run_command(words, dir);
}

// Diagonal stripes: a pixel is "on" where x + y + shift divides by 3, so shifts 0, 1 and 2 give
// three different pictures and shift 3 would repeat shift 0. Two opaque colours fit even the
// palette of i1. With shift 0 pixel 0,0 is (250, 200, 30), which is why the l8 case below
// complains of that very pixel.
RgbaImage two_colours(size_t w, size_t h, uint8_t shift) {
    RgbaImage image(w, h);
    for (size_t y = 0; y < h; y++)
        for (size_t x = 0; x < w; x++) {
            uint8_t* p = image.pixel(x, y);
            const bool on = (x + y + shift) % 3 == 0;
            p[0] = on ? 250 : 10;
            p[1] = on ? 200 : 20;
            p[2] = on ? 30 : 40;
            p[3] = 255;
        }
    return image;
}

TEST(AssetCli, ImageAndShowGiveThePictureBack) {
    const fs::path dir = vtest::scratch_dir("asset_cli");
    const RgbaImage picture = two_colours(7, 5, 0);
    write_png(dir / "icon.png", picture);
    // l8 is left out because the picture is coloured and that format takes only greys.
    for (const char* format : {"i1", "i4", "rgb888", "argb8888"}) {
        SCOPED_TRACE(format);
        // Each pass writes the same icon.image again, first with the normal header and then with
        // the legacy one. decode_image is not told which form it gets and must find out from the
        // bytes.
        for (bool legacy : {false, true}) {
            std::vector<std::string> args = {"image", "icon.png", "icon.image", "--format", format};
            if (legacy)
                args.push_back("--legacy");
            const vtest::CommandRun made = asset(args, dir);
            ASSERT_EQ(made.code, 0) << made.err;
            EXPECT_EQ(decode_image(vtest::load_file(dir / "icon.image"), "icon.image"), picture);
            const vtest::CommandRun shown = asset({"show", "icon.image", "shown.png", "--scale", "3"}, dir);
            ASSERT_EQ(shown.code, 0) << shown.err;
            // The 7 x 5 picture at scale 3 must equal what scale_up makes of it in memory, so a
            // wrong size fails here as well as a wrong pixel.
            EXPECT_EQ(read_png(dir / "shown.png"), scale_up(picture, 3));
        }
    }
    fs::remove_all(dir);
}

TEST(AssetCli, AnimFromAFolderOfFramesAndItsStrip) {
    const fs::path dir = vtest::scratch_dir("asset_cli");
    fs::create_directories(dir / "frames");
    std::vector<RgbaImage> frames;
    for (uint8_t i = 0; i < 3; i++) {
        frames.push_back(two_colours(6, 4, i));
        // Written out of order: the folder's frames go by name.
        write_png(dir / "frames" / ("f" + std::to_string(2 - i) + ".png"), frames.back());
    }
    // Shift 0 went to f2.png, shift 1 to f1.png and shift 2 to f0.png. Reversing the list puts it
    // in name order, the order expected in the file.
    std::reverse(frames.begin(), frames.end());
    const vtest::CommandRun made = asset(
        {"anim", "frames", "spin.anim", "--format", "bgr888", "--fps", "12", "--section", "end=2-2"}, dir);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_NE(made.out.find("spin.anim: 3 frames of 6x4"), std::string::npos) << made.out;
    const DecodedAnim anim = decode_anim(vtest::load_file(dir / "spin.anim"), "spin.anim");
    ASSERT_EQ(anim.frames.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(anim.frames[i].image, frames[i]) << i;
    EXPECT_EQ(anim.fps, 12);

    ASSERT_EQ(asset({"show", "spin.anim", "strip.png"}, dir).code, 0);
    const RgbaImage strip = read_png(dir / "strip.png");
    // Three frames 6 wide with one column between neighbours: 3 * 7 - 1 = 20. Frame i therefore
    // starts at column 7 * i, which is 0, 7 and 14.
    ASSERT_EQ(strip.width, 3 * 7u - 1);
    ASSERT_EQ(strip.height, 4u);
    for (size_t i = 0; i < 3; i++)
        for (size_t y = 0; y < 4; y++)
            for (size_t x = 0; x < 6; x++)
                ASSERT_TRUE(std::equal(strip.pixel(i * 7 + x, y), strip.pixel(i * 7 + x, y) + 4,
                                       frames[i].pixel(x, y)));
    EXPECT_EQ(strip.pixel(6, 0)[3], 0) << "a clear column between frames";
    fs::remove_all(dir);
}

TEST(AssetCli, ShowDrawsAPixelFontsGlyphsOnTheirBaseLine) {
    const fs::path dir = vtest::scratch_dir("asset_cli");
    // Two glyphs of advance 3 in cells of 3 x 4 (ascent 3, descent 1): '!' a bar on the base line, 'g' a
    // dot below it.
    vtest::save_text(dir / "tiny.bdf",
                     "STARTFONT 2.1\nFONT_ASCENT 3\nFONT_DESCENT 1\n"
                     "STARTCHAR excl\nENCODING 33\nDWIDTH 3 0\nBBX 1 3 1 0\nBITMAP\n80\n80\n80\nENDCHAR\n"
                     "STARTCHAR g\nENCODING 103\nDWIDTH 3 0\nBBX 1 1 0 -1\nBITMAP\n80\nENDCHAR\n"
                     "ENDFONT\n");
    const vtest::CommandRun run = asset({"show", "tiny.bdf", "tiny.png"}, dir);
    ASSERT_EQ(run.code, 0) << run.err;
    const RgbaImage sample = read_png(dir / "tiny.png");
    // The sheet is a full row of 16 cells wide although the font has two glyphs, which take the
    // first two cells in turn whatever their codes (33 and 103).
    ASSERT_EQ(sample.width, 16 * 3u);
    ASSERT_EQ(sample.height, 4u);
    // Flattens the first two cells row by row, 6 characters to a row, with a non-zero red channel
    // counting as ink. '!' has x offset 1 and stands in column 1 of rows 0 to 2; 'g' has offsets 0
    // and -1 and lands in column 3 of row 3, under the base line.
    std::string ink;
    for (size_t y = 0; y < 4; y++)
        for (size_t x = 0; x < 6; x++)
            ink += sample.pixel(x, y)[0] ? '#' : '.';
    EXPECT_EQ(ink, ".#...."
                   ".#...."
                   ".#...."
                   "...#..");
    fs::remove_all(dir);
}

// Separates two kinds of failure: a well-formed command whose input is bad exits with 1, while a
// command line that cannot be understood exits with 64.
TEST(AssetCli, BadInputsExitWithOneAndSayWhy) {
    const fs::path dir = vtest::scratch_dir("asset_cli");
    vtest::save_text(dir / "not.png", "text");
    write_png(dir / "colourful.png", two_colours(4, 4, 0));
    fs::create_directories(dir / "empty");
    // The text stops after its first line, hence the ":1:" in the message expected for it.
    vtest::save_text(dir / "bad.bdf", "STARTFONT 2.1\n");
    // The last font case never makes a.ttf either, yet the message it expects is about the missing
    // converter.
    const struct {
        std::vector<std::string> args;
        const char* message_part;
    } cases[] = {
        {{"image", "not.png", "o.image", "--format", "i4"}, "not.png: not a PNG picture"},
        {{"image", "missing.png", "o.image", "--format", "i4"}, "missing.png"},
        {{"image", "colourful.png", "o.image", "--format", "l8"}, "colourful.png: pixel 0,0 is not grey"},
        {{"anim", "empty", "o.anim"}, "empty: no PNG files in the folder"},
        {{"show", "not.png", "o.png"}, "not.png"},
        {{"font", "bad.bdf", "o.cpp", "--name", "x", "--line-height", "9", "--base-line", "2"},
         "bad.bdf:1: ends before ENDFONT"},
        {{"font", "a.ttf", "o.font", "--size", "9", "--lv-font-conv", "/nowhere/lv_font_conv"},
         "lv_font_conv is not there"},
    };
    for (const auto& c : cases) {
        const vtest::CommandRun run = asset(c.args, dir);
        EXPECT_EQ(run.code, 1) << c.message_part;
        // Only a part of the message is compared, and it must be on the error stream, not in the
        // normal output.
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
    }
    // No file names and no format, so this is a usage error and no input is ever opened.
    const vtest::CommandRun usage = asset({"image"}, dir);
    EXPECT_EQ(usage.code, 64);
    EXPECT_EQ(asset({"--help"}, dir).code, 0);
    fs::remove_all(dir);
}

} // namespace
} // namespace vasset

// Text pictures: palette and frames read into pixels, and the faults of a hand-drawn file named.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/host_files.h"
#include "tools/screen_resources/pixel_art.h"

namespace {

// Closing the temporary stream flushes the text before the path is handed to the reader.
std::filesystem::path written(const std::string& text) {
    auto path = vtest::scratch_dir("pixel-art") / "picture.txt";
    std::ofstream(path) << text;
    return path;
}

TEST(PixelArt, ReadsEveryFrameWithItsPaletteAndComments) {
    // '#' has two roles here: it opens the comment lines, and it is also a palette character. The
    // row "#." must be read as pixels, or the first frame would be one row short.
    auto frames = vpixel::read_pixel_art(written("# two frames\n"
                                                 "colour . 00000000\n"
                                                 "colour # 10203040\n"
                                                 "frame\n"
                                                 "#.\n"
                                                 "..\n"
                                                 "# a comment between frames\n"
                                                 "frame\n"
                                                 "..\n"
                                                 ".#\n"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].width, 2u);
    EXPECT_EQ(frames[0].height, 2u);
    // The colour 10203040 is stored as four bytes in the order written, with the last one as
    // alpha.
    const uint8_t* ink = frames[0].pixel(0, 0);
    EXPECT_EQ((std::vector<uint8_t>{ink[0], ink[1], ink[2], ink[3]}),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
    // The ink sits at (0, 0) in the first frame and at (1, 1) in the second, so frames that were
    // swapped or merged would fail these checks.
    EXPECT_EQ(frames[0].pixel(1, 1)[3], 0);
    EXPECT_EQ(frames[1].pixel(1, 1)[0], 0x10);
    EXPECT_EQ(frames[1].pixel(0, 0)[3], 0);
}

// `what` also becomes the test name; `message` is matched as a substring, so the path in front of
// it needn't be known.
struct BadCase {
    const char* what;
    const char* text;
    const char* message; // a part of the error
};

class PixelArtFault : public testing::TestWithParam<BadCase> {};

// FAIL records the failure and returns when the reader accepts the text. An exception that isn't a
// runtime_error is not caught here, and GoogleTest reports it as a failure.
TEST_P(PixelArtFault, IsRefusedWithItsReason) {
    try {
        vpixel::read_pixel_art(written(GetParam().text));
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PixelArtFault,
    testing::Values(BadCase{"no frame", "colour . 00000000\n", "no picture"},
                    BadCase{"rows first", "colour . 00000000\n..\nframe\n..\n",
                            ":2: rows before the first frame"},
                    BadCase{"short colour", "colour . 000000\nframe\n.\n", ":1: a colour is one character"},
                    BadCase{"unknown pixel", "colour . 00000000\nframe\n.x\n", "'x' has no colour"},
                    BadCase{"ragged rows", "colour . 00000000\nframe\n..\n.\n", "rows of different widths"},
                    BadCase{"uneven frames", "colour . 00000000\nframe\n.\n.\nframe\n.\n",
                            "frames of different heights"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "no frame"
        // becomes "no_frame".
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

} // namespace

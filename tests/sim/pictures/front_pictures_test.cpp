// The front panel's pictures as the simulator writes them: frames drawn into the front display service (a
// test body stands in for the GUI) come out as numbered colour PNG files named with the time they appeared,
// scaled, each once the picture has settled (none caught halfway through a transfer); and the last picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "lib/runtime/thread/kernel_services.h"
#include "sim/front_matrix/front_matrix.h"
#include "sim/front_matrix/front_picture_watch.h"
#include "sim/pictures/panel_pictures.h"
#include "tests/platform/devices/led_matrix/led_stream.h"
#include "tests/sim/pictures/png_reader.h"
#include "tests/support/back_display_start.h"
#include "tests/support/front_display_start.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kWidth = 72, kHeight = 16, kScale = 4;

// A frame of one colour, in the byte order blue, green, red. The loop writes three bytes a step,
// so the frame size must be a multiple of three.
std::vector<uint8_t> solid(uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<uint8_t> frame(led_stream::kFrameBytes);
    for (size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = blue;
        frame[i + 1] = green;
        frame[i + 2] = red;
    }
    return frame;
}

vsim::ColourPicture colour_of(const vsim::FrontRgb& rgb) {
    return {kWidth, kHeight, rgb};
}

TEST(FrontPictures, EachFrameDrawnBecomesANumberedTimedColourPicture) {
    vtest::VirtualBoard board{vsim::BoardOptions{.strict = true}};
    vtest::skip_first_boot(board);
    fs::path dir = vtest::scratch_dir("front_pictures");
    vsim::PanelPictures pictures(dir, "front", kScale);
    // The watch takes the matrix and the machine's clock and hands over a picture with its time;
    // the callback turns the LED picture into RGB light before adding it as a numbered file.
    vsim::FrontPictureWatch watch(board.machine().clock(), board.front_matrix().matrix(),
                                  [&](const vdev::LedPicture& picture, vstm32::Picoseconds at) {
                                      pictures.add_colour(colour_of(vsim::rgb_light_of(picture)), at);
                                  });
    // Started before the run, so that the frames drawn in it are watched.
    watch.start();
    // Full red, then a column ramp: blue rising and red falling from left to right.
    std::vector<uint8_t> red = solid(0, 0, 255), ramp = led_stream::test_frame();
    std::vector<double> drawn_at;
    std::string log;
    auto result = board.run_kernel_test([&] {
        FrontDisplaySrv* srv = vtest::start_front_display(log);
        for (const std::vector<uint8_t>* frame : {&red, &ramp}) {
            // Seconds, taken just before the draw: the lower bound for the time in the file name.
            drawn_at.push_back(double(board.now()) / 1e12);
            front_display_draw(srv, frame->data());
            mavo_delay_ms(100);
        }
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    // The last picture is read from the matrix itself after the run, not from the watch, so
    // comparing it with the second numbered file below checks the one against the other.
    pictures.finish_colour(colour_of(vsim::rgb_light_of(board.front_matrix().matrix().picture())));
    EXPECT_TRUE(pictures.ok());

    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        files.push_back(entry.path().filename());
    // The iterator gives no set order. Sorted, the numbered files come first and front-last.png
    // third.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u) << "the black matrix coming on is no change";
    EXPECT_EQ(files[2], "front-last.png");
    const std::regex name("front-00000([12])-([0-9]+\\.[0-9]{6})s\\.png");
    for (unsigned i = 0; i < 2; ++i) {
        std::smatch match;
        std::string text = files[i].string();
        ASSERT_TRUE(std::regex_match(text, match, name)) << text;
        EXPECT_EQ(match[1], std::to_string(i + 1));
        double at = std::stod(match[2]);
        EXPECT_GT(at, drawn_at[i]) << text;
        EXPECT_LT(at, drawn_at[i] + 0.015) << text << ": within a few samples of the draw";
    }

    vtest::RgbImage first = vtest::read_rgb_png(dir / files[0]);
    ASSERT_EQ(first.width, kWidth * kScale);
    ASSERT_EQ(first.height, kHeight * kScale);
    // The drawn bytes were 0, 0, 255 and at() gives 0xRRGGBB, so a swap of red and blue would show
    // here as 0x0000FF.
    for (unsigned y = 0; y < first.height; ++y)
        for (unsigned x = 0; x < first.width; ++x)
            ASSERT_EQ(first.at(x, y), 0xFF0000u) << "x " << x << " y " << y;
    vtest::RgbImage last = vtest::read_rgb_png(dir / "front-last.png");
    ASSERT_EQ(last.pixels, vtest::read_rgb_png(dir / files[1]).pixels);
    // at() leaves the top byte zero, so the shift alone gives red.
    auto red_of = [&](unsigned x, unsigned y) { return last.at(x, y) >> 16; };
    auto blue_of = [&](unsigned x, unsigned y) { return last.at(x, y) & 0xFF; };
    // Steps of kScale take one picture pixel for each LED, 72 by 16 of them.
    for (unsigned y = 0; y < last.height; y += kScale) {
        EXPECT_EQ(blue_of(0, y), 0u) << "blue 0 is dark";
        EXPECT_EQ(red_of(0, y), 255u) << "red 255 at full light";
        // Starts at the second LED column, as x - kScale is unsigned and would wrap at 0.
        for (unsigned x = kScale; x < last.width; x += kScale) {
            // Equal neighbours pass, so a flat picture would too; the checks on the last column
            // after the loop rule that out.
            ASSERT_GE(blue_of(x, y), blue_of(x - kScale, y)) << "x " << x << " y " << y;
            ASSERT_LE(red_of(x, y), red_of(x - kScale, y)) << "x " << x << " y " << y;
        }
        EXPECT_GT(blue_of(last.width - 1, y), 0u);
        EXPECT_LT(red_of(last.width - 1, y), 255u);
    }
    fs::remove_all(dir);
}

} // namespace

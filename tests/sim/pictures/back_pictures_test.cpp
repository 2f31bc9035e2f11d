// The back panel's pictures as the simulator writes them: frames drawn into the back display service (a test
// body stands in for the GUI) come out as numbered PNG files named with the time they appeared, each showing
// the frame's top four bits of grey, scaled; and the last picture at the end.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/oled/ssd1320.h"
#include "sim/pictures/panel_pictures.h"
#include "tests/sim/pictures/png_reader.h"
#include "tests/support/back_display_start.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kWidth = 160, kHeight = 80, kScale = 3;

// One byte a pixel, row by row, rising by 3 a column and by seed a row, wrapping at 256. Row 0
// runs through all sixteen greys and is the same for both seeds; row 16 starts at 16 (grey 1) for
// seed 1 and at 32 (grey 2) for seed 2, so the two frames can be told apart.
std::vector<uint8_t> test_frame(unsigned seed) {
    std::vector<uint8_t> frame(kWidth * kHeight);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>((i % kWidth) * 3 + (i / kWidth) * seed);
    return frame;
}

// The picture shows the frame when each pixel's shade depends on its top four bits alone, brighter for more.
void expect_shows(const vtest::GreyImage& image, const std::vector<uint8_t>& frame) {
    // The size comes first because the loops index the frame by the image's size; an unreadable
    // file (0 x 0) also stops here.
    ASSERT_EQ(image.width, kWidth * kScale);
    ASSERT_EQ(image.height, kHeight * kScale);
    std::map<unsigned, uint8_t> shade_of_grey;
    for (unsigned y = 0; y < image.height; ++y) {
        for (unsigned x = 0; x < image.width; ++x) {
            // Each frame pixel covers a 3 x 3 block: picture pixel (7, 4) comes from column 2 of
            // row 1, index 162.
            unsigned grey = frame[(y / kScale) * kWidth + x / kScale] >> 4;
            // emplace keeps the shade first seen for a grey, so each later pixel of that grey is
            // compared with it.
            auto [it, fresh] = shade_of_grey.emplace(grey, image.at(x, y));
            ASSERT_EQ(it->second, image.at(x, y)) << "x " << x << " y " << y << " grey " << grey;
        }
    }
    // The map is ordered by grey, so begin() is the darkest one in the frame; its shade is checked
    // when that is grey 0.
    EXPECT_EQ(shade_of_grey.begin()->first == 0 ? shade_of_grey.begin()->second : 0, 0) << "grey 0 is black";
    for (auto it = std::next(shade_of_grey.begin()); it != shade_of_grey.end(); ++it)
        EXPECT_GT(it->second, std::prev(it)->second) << "grey " << it->first;
}

TEST(BackPictures, EachFrameDrawnBecomesANumberedTimedPicture) {
    vtest::VirtualBoard board{vsim::BoardOptions{.strict = true}};
    vtest::skip_first_boot(board);
    fs::path dir = vtest::scratch_dir("back_pictures");
    vsim::PanelPictures pictures(dir, "back", kScale);
    board.back_panel().on_picture = [&](const vdev::OledPicture& picture, vstm32::Picoseconds at) {
        pictures.add({kWidth, kHeight, picture.light}, at);
    };
    std::vector<uint8_t> first = test_frame(1), second = test_frame(2);
    std::vector<double> drawn_at;
    std::string log;
    auto result = board.run_kernel_test([&] {
        BackDisplaySrv* srv = vtest::start_back_display(log);
        for (const std::vector<uint8_t>* frame : {&first, &second}) {
            // Picoseconds to seconds, taken just before the draw, so it is a lower bound for the
            // time in the file name.
            drawn_at.push_back(double(board.now()) / 1e12);
            back_display_draw(srv, frame->data());
            mavo_delay_ms(100);
        }
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    pictures.finish({kWidth, kHeight, board.back_panel().shown().light});
    EXPECT_TRUE(pictures.ok());
    EXPECT_EQ(pictures.count(), 2u) << "a black panel coming on is no change";

    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        files.push_back(entry.path().filename());
    // Directory order is unspecified; sorted, the digits of the numbered names come before the l
    // of last.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2], "back-last.png");
    const std::regex name("back-00000([12])-([0-9]+\\.[0-9]{6})s\\.png");
    for (unsigned i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i].string());
        std::smatch match;
        // match keeps iterators into text, so text must live as long as match is read.
        std::string text = files[i].string();
        ASSERT_TRUE(std::regex_match(text, match, name));
        EXPECT_EQ(match[1], std::to_string(i + 1));
        double at = std::stod(match[2]);
        EXPECT_GT(at, drawn_at[i]);
        EXPECT_LT(at, drawn_at[i] + 0.025) << "within two frames of the draw";
        expect_shows(vtest::read_grey_png(dir / files[i]), i == 0 ? first : second);
    }
    vtest::GreyImage last = vtest::read_grey_png(dir / "back-last.png");
    EXPECT_EQ(last.pixels, vtest::read_grey_png(dir / files[1]).pixels);
    fs::remove_all(dir);
}

} // namespace

// Images: the built-in icons drawn as they are meant to look on each display, and the load-error icon in
// place of a file that cannot be read.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "applications/services/gui/modules/icons/icons.h"
#include "applications/services/gui/modules/image/image.h"
#include "tests/applications/services/gui/modules/board_run.h"
#include "tests/applications/services/gui/modules/widget_screen.h"

namespace {

using vtest::coords_of;
using vtest::root_of;
using vtest::run_on_board;
using vtest::ToolkitDisplay;

// An icon, the kind of display it is drawn for and the picture expected there. The picture has one
// row per line, each ended by a line break, and includes a black border one pixel wide, so a 9 x 9
// icon needs 11 rows of 11 characters.
struct IconCase {
    const char* name;
    const lv_image_dsc_t* icon;
    lv_color_format_t display_format;
    const char* picture; // on black; '+' the front icon's red
};

// Failure messages then show the icon's name instead of raw bytes and pointers.
void PrintTo(const IconCase& c, std::ostream* os) {
    *os << c.name;
}

class BuiltInIcon : public ::testing::TestWithParam<IconCase> {};

// Checks the size and the pixels separately: the widget must be as large as the icon's header
// says, and the drawn area with its border must match the picture character by character.
TEST_P(BuiltInIcon, ShowsItsPixelsAtItsSize) {
    const IconCase& c = GetParam();
    run_on_board([&] {
        // The format picks the screen: 160 x 80 for greyscale icons, 72 x 16 for colour ones.
        ToolkitDisplay display(c.display_format == LV_COLOR_FORMAT_L8 ? 160 : 72,
                               c.display_format == LV_COLOR_FORMAT_L8 ? 80 : 16, c.display_format);
        Image* image = image_alloc(root_of(display));
        // The source parameter is a character pointer that takes a path in other tests; the cast
        // passes a built-in icon's descriptor through the same parameter.
        EXPECT_TRUE(image_set_source(image, reinterpret_cast<const char*>(c.icon)));
        // Moved off the corner so that there is a row above and a column to the left to read as
        // border.
        lv_obj_set_pos(reinterpret_cast<lv_obj_t*>(image_get_base(image)), 3, 2);
        display.refresh();
        lv_area_t area = coords_of(image_get_base(image));
        // Area corners are inclusive, so the width is x2 - x1 + 1; the toolkit's helpers account
        // for that.
        EXPECT_EQ(lv_area_get_width(&area), c.icon->header.w);
        EXPECT_EQ(lv_area_get_height(&area), c.icon->header.h);
        // One pixel of black around the icon.
        EXPECT_EQ(display.shape({2, 1, int32_t(4 + c.icon->header.w - 1), int32_t(3 + c.icon->header.h - 1)}),
                  c.picture);
    });
}

// A changed icon needs its picture redrawn here, border included. In the front icon the red disc
// reads as '+' because its level lies between dark and bright, while the white mark reads as '#'.
INSTANTIATE_TEST_SUITE_P(Icons, BuiltInIcon,
                         ::testing::Values(IconCase{"LoadError", &I_load_error_9x9, LV_COLOR_FORMAT_L8,
                                                    "..........."
                                                    "\n.#########.\n.##.....##.\n.#.#...#.#.\n.#..#.#..#."
                                                    "\n.#...#...#.\n.#..#.#..#.\n.#.#...#.#.\n.##.....##."
                                                    "\n.#########.\n...........\n"},
                                           IconCase{"ErrorFront", &I_error_front_8x8, LV_COLOR_FORMAT_RGB888,
                                                    "..........\n"
                                                    "...++++...\n"
                                                    "..++##++..\n"
                                                    ".+++##+++.\n"
                                                    ".+++##+++.\n"
                                                    ".++++++++.\n"
                                                    ".+++##+++.\n"
                                                    "..++##++..\n"
                                                    "...++++...\n"
                                                    "..........\n"},
                                           IconCase{"ErrorBack", &I_error_back_11x11, LV_COLOR_FORMAT_L8,
                                                    ".............\n"
                                                    "....#####....\n"
                                                    "...#.....#...\n"
                                                    "..#...#...#..\n"
                                                    ".#....#....#.\n"
                                                    ".#....#....#.\n"
                                                    ".#....#....#.\n"
                                                    ".#....#....#.\n"
                                                    ".#.........#.\n"
                                                    "..#...#...#..\n"
                                                    "...#.....#...\n"
                                                    "....#####....\n"
                                                    ".............\n"},
                                           IconCase{"InstallBack", &I_install_back_12x12, LV_COLOR_FORMAT_L8,
                                                    "..............\n"
                                                    "......##......\n"
                                                    "......##......\n"
                                                    "......##......\n"
                                                    "......##......\n"
                                                    "...#..##..#...\n"
                                                    "....#.##.#....\n"
                                                    ".....####.....\n"
                                                    "......##......\n"
                                                    ".#..........#.\n"
                                                    ".#..........#.\n"
                                                    ".#..........#.\n"
                                                    ".############.\n"
                                                    "..............\n"}),
                         [](const ::testing::TestParamInfo<IconCase>& info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// The front icon's disc is red, its mark white.
TEST(BuiltInIcon, TheFrontErrorIconIsRedWithAWhiteMark) {
    // The picture above records brightness alone, and another colour of the same level would match
    // it too, so this test reads the channels.
    run_on_board([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        Image* image = image_alloc(root_of(display));
        image_set_source(image, reinterpret_cast<const char*>(&I_error_front_8x8));
        display.refresh();
        // The icon sits at the corner here, without the border: pixel (1, 2) is column 2 of row 3
        // in the picture, counted from 0, which is a '+'. Pixel (3, 2) is column 4 of that row, a
        // '#'.
        lv_color_t disc = display.rgb(1, 2);
        lv_color_t mark = display.rgb(3, 2);
        // The disc gets bounds that leave room for its exact shade; the mark must be pure white.
        EXPECT_GT(disc.red, 0xC0);
        EXPECT_LT(disc.green, 0x40);
        EXPECT_LT(disc.blue, 0x40);
        EXPECT_EQ(mark.red, 0xFF);
        EXPECT_EQ(mark.green, 0xFF);
        EXPECT_EQ(mark.blue, 0xFF);
    });
}

// A failed load returns false but still leaves something on the screen, and the widget stays
// usable for another source.
TEST(Image, AFileThatDoesNotOpenShowsTheLoadErrorIcon) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        Image* image = image_alloc(root_of(display));
        EXPECT_FALSE(image_set_source(image, "/ext/apps_assets/shared/images/missing.bin"));
        display.refresh();
        lv_area_t area = coords_of(image_get_base(image));
        // The widget takes the size of the 9 x 9 error icon, not an empty one, so its corners are
        // 0 and 8.
        EXPECT_EQ(area, (lv_area_t{0, 0, 8, 8}));
        // The top row of that icon is nine bright pixels, the same as in its picture without the
        // border.
        EXPECT_EQ(display.shape({0, 0, 8, 0}), "#########\n");
        // A readable source afterwards replaces the icon.
        EXPECT_TRUE(image_set_source(image, reinterpret_cast<const char*>(&I_install_back_12x12)));
        // The new size shows in the coordinates after another layout pass: a 12 x 12 icon covers 0
        // to 11 both ways.
        display.refresh();
        EXPECT_EQ(coords_of(image_get_base(image)), (lv_area_t{0, 0, 11, 11}));
    });
}

// Unlike a file that cannot be opened, which gives false and an icon, a null source counts as
// misuse and stops the board.
TEST(ImageMisuse, ANullSourceIsFatal) {
    EXPECT_TRUE(vtest::stops_at(
        [] {
            // Built inside the body, as the toolkit must run on the board's kernel task.
            ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
            image_set_source(image_alloc(root_of(display)), nullptr);
        },
        "applications/services/gui/modules/image/image.cpp", "mavo_check(source)"));
}

} // namespace

// The progress bar's fill follows the value in percent of the bar's width.

#include <gtest/gtest.h>

#include <ostream>

#include "applications/services/gui/modules/progress_bar/progress_bar.h"
#include "tests/applications/services/gui/modules/board_run.h"
#include "tests/applications/services/gui/modules/widget_screen.h"

namespace {

using vtest::root_of;
using vtest::run_on_board;
using vtest::ToolkitDisplay;

struct FillCase {
    int32_t value;
    int32_t filled; // of a 100-pixel bar, after clipping to it
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.value << "%";
}

// The pixels of row y at or above half brightness.
int32_t bright_in_row(const ToolkitDisplay& display, int32_t y) {
    int32_t count = 0;
    for (int32_t x = 0; x < 160; x++) {
        count += display.grey(x, y) >= 128;
    }
    return count;
}

class ProgressBarFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ProgressBarFill, FillsThatShareOfTheBar) {
    FillCase c = GetParam();
    run_on_board([&] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        ProgressBar* bar = progress_bar_alloc(root_of(display));
        lv_obj_t* base = reinterpret_cast<lv_obj_t*>(progress_bar_get_base(bar));
        lv_obj_set_pos(base, 20, 40);
        lv_obj_set_size(base, 100, 4);
        // The look a theme would give: the fill white on black.
        lv_obj_t* fill = lv_obj_get_child(base, 0);
        EXPECT_EQ(lv_obj_get_class(fill), &progress_bar_fill_class);
        lv_obj_set_style_bg_color(fill, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(fill, LV_OPA_COVER, LV_PART_MAIN);
        progress_bar_set_value(bar, c.value);
        display.refresh();
        EXPECT_EQ(bright_in_row(display, 41), c.filled);
        if (c.filled > 0) {
            EXPECT_GE(display.grey(20, 41), 128);
            EXPECT_GE(display.grey(20 + c.filled - 1, 43), 128);
        }
        EXPECT_EQ(bright_in_row(display, 44), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Values, ProgressBarFill,
                         ::testing::Values(FillCase{0, 0}, FillCase{1, 1}, FillCase{15, 15}, FillCase{50, 50},
                                           FillCase{100, 100}, FillCase{150, 100}));

} // namespace

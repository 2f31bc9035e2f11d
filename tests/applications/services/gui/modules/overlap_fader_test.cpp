// The overlap fader: a black gradient just outside the chosen side of its target, dark at the target's edge,
// that follows the target once a layout above it has placed it.

#include <gtest/gtest.h>

#include <ostream>

#include "applications/services/gui/modules/overlap_fader/overlap_fader.h"
#include "tests/applications/services/gui/modules/board_run.h"
#include "tests/applications/services/gui/modules/widget_screen.h"

namespace {

using vtest::coords_of;
using vtest::root_of;
using vtest::run_on_board;
using vtest::ToolkitDisplay;

struct SideCase {
    OverlapFaderSide side;
    lv_area_t area;         // of a 10 x 10 fader around the target at (30, 30)-(49, 49)
    lv_point_t near_target; // a pixel of the fader next to the target: dark
    lv_point_t far_side;    // one at the far edge: the white behind shows through
};

void PrintTo(const SideCase& c, std::ostream* os) {
    *os << "side " << c.side;
}

class OverlapFaderSides : public ::testing::TestWithParam<SideCase> {};

TEST_P(OverlapFaderSides, FadesAwayFromTheTarget) {
    SideCase c = GetParam();
    run_on_board([&] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_set_style_bg_color(display.screen(), lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(display.screen(), LV_OPA_COVER, LV_PART_MAIN);
        Widget* target = widget_alloc(root_of(display));
        lv_obj_set_pos(reinterpret_cast<lv_obj_t*>(target), 30, 30);
        lv_obj_set_size(reinterpret_cast<lv_obj_t*>(target), 20, 20);
        OverlapFader* fader = overlap_fader_alloc(root_of(display));
        lv_obj_set_size(reinterpret_cast<lv_obj_t*>(overlap_fader_get_base(fader)), 10, 10);
        overlap_fader_align_to(fader, target, c.side);
        display.refresh();
        EXPECT_EQ(coords_of(overlap_fader_get_base(fader)), c.area);
        EXPECT_LT(display.grey(c.near_target.x, c.near_target.y), 16);
        EXPECT_GT(display.grey(c.far_side.x, c.far_side.y), 230);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Sides, OverlapFaderSides,
    ::testing::Values(SideCase{OverlapFaderSideLeft, {20, 35, 29, 44}, {29, 40}, {20, 40}},
                      SideCase{OverlapFaderSideRight, {50, 35, 59, 44}, {50, 40}, {59, 40}},
                      SideCase{OverlapFaderSideTop, {35, 20, 44, 29}, {40, 29}, {40, 20}},
                      SideCase{OverlapFaderSideBottom, {35, 50, 44, 59}, {40, 50}, {40, 59}}));

// Aligned before the row has placed the target, the fader moves with it once the row's layout has run.
TEST(OverlapFader, FollowsATargetPlacedLaterByALayout) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        Widget* row = widget_alloc(root_of(display));
        lv_obj_set_flex_flow(reinterpret_cast<lv_obj_t*>(row), LV_FLEX_FLOW_ROW);
        Widget* first = widget_alloc(row);
        widget_set_width(first, 40);
        Widget* target = widget_alloc(row);
        widget_set_width(target, 30);
        widget_set_height(target, 20);
        OverlapFader* fader = overlap_fader_alloc(row);
        lv_obj_set_size(reinterpret_cast<lv_obj_t*>(overlap_fader_get_base(fader)), 8, 20);
        overlap_fader_align_to(fader, target, OverlapFaderSideRight);
        display.refresh();
        EXPECT_EQ(coords_of(target).x1, 40);
        EXPECT_EQ(coords_of(overlap_fader_get_base(fader)), (lv_area_t{70, 0, 77, 19}));
        // The one-shot follow is gone: a later move needs a realign.
        widget_set_width(first, 50);
        display.refresh();
        EXPECT_EQ(coords_of(overlap_fader_get_base(fader)).x1, 70);
        overlap_fader_realign(fader);
        display.refresh();
        EXPECT_EQ(coords_of(overlap_fader_get_base(fader)).x1, 80);
        widget_free(row);
    });
}

TEST(OverlapFader, WithoutATargetRealignDoesNothingAndFreeingWhilePendingIsSafe) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        OverlapFader* lone = overlap_fader_alloc(root_of(display));
        overlap_fader_realign(lone);
        Widget* row = widget_alloc(root_of(display));
        lv_obj_set_flex_flow(reinterpret_cast<lv_obj_t*>(row), LV_FLEX_FLOW_ROW);
        Widget* target = widget_alloc(row);
        OverlapFader* pending = overlap_fader_alloc(root_of(display));
        overlap_fader_align_to(pending, target, OverlapFaderSideLeft);
        widget_free(overlap_fader_get_base(pending));
        display.refresh(); // the row's layout runs with no handler of the freed fader left
        // A fader inside the row it waits on goes with the row.
        OverlapFader* inside = overlap_fader_alloc(row);
        overlap_fader_align_to(inside, target, OverlapFaderSideRight);
        widget_free(row);
        display.refresh();
        EXPECT_EQ(coords_of(overlap_fader_get_base(lone)), (lv_area_t{0, 0, 159, 79}));
    });
}

TEST(OverlapFaderMisuse, ANullTargetIsFatal) {
    EXPECT_TRUE(vtest::stops_at(
        [] {
            ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
            overlap_fader_align_to(overlap_fader_alloc(root_of(display)), nullptr, OverlapFaderSideLeft);
        },
        "applications/services/gui/modules/overlap_fader/overlap_fader.cpp", "mavo_check(target)"));
}

} // namespace

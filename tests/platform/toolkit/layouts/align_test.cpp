#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

namespace {

using vtest::block_font;
using vtest::coords_of;
using vtest::ToolkitDisplay;

lv_obj_t* block(lv_obj_t* parent, int32_t w, int32_t h) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_set_size(obj, w, h);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
    return obj;
}

// The back display's main layer leaves the 12 right-most columns free: what fills it stops there, while
// the other layers span the whole width.
TEST(Align, AFullWidthChildOfTheMainLayerEndsTwelveColumnsBeforeTheEdge) {
    ToolkitDisplay toolkit{160, 80, LV_COLOR_FORMAT_L8};
    lv_obj_t* main_layer = lv_obj_create(toolkit.screen());
    lv_obj_remove_flag(main_layer, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_size(main_layer, 160 - 12, 80);
    lv_obj_t* inside = block(main_layer, LV_PCT(100), 10);
    lv_obj_t* on_top = block(lv_display_get_layer_top(toolkit.display()), LV_PCT(100), 10);
    lv_obj_set_y(on_top, 20);
    toolkit.refresh();

    EXPECT_EQ(coords_of(inside).x2, 147);
    EXPECT_EQ(coords_of(on_top).x2, 159);
    EXPECT_EQ(toolkit.grey(147, 5), 255);
    EXPECT_EQ(toolkit.grey(148, 5), 0);
    EXPECT_EQ(toolkit.grey(159, 25), 255);
}

struct Outside {
    lv_align_t align;
    lv_area_t expected; // of a 10 x 4 object next to a 20 x 10 base at (30, 5)
};

class AlignOutside : public ::testing::TestWithParam<Outside> {};

TEST_P(AlignOutside, PlacesNextToTheBase) {
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* base = block(toolkit.screen(), 20, 10);
    lv_obj_set_pos(base, 30, 5);
    lv_obj_t* obj = block(toolkit.screen(), 10, 4);
    lv_obj_align_to(obj, base, GetParam().align, 0, 0);
    lv_obj_update_layout(obj);
    EXPECT_EQ(coords_of(obj), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Align, AlignOutside,
                         ::testing::Values(Outside{LV_ALIGN_OUT_LEFT_MID, {20, 8, 29, 11}},
                                           Outside{LV_ALIGN_OUT_RIGHT_MID, {50, 8, 59, 11}},
                                           Outside{LV_ALIGN_OUT_TOP_MID, {35, 1, 44, 4}},
                                           Outside{LV_ALIGN_OUT_BOTTOM_MID, {35, 15, 44, 18}},
                                           Outside{LV_ALIGN_OUT_LEFT_TOP, {20, 5, 29, 8}},
                                           Outside{LV_ALIGN_OUT_RIGHT_BOTTOM, {50, 11, 59, 14}}));

// A fader floating in a padded flex row, aligned outside-left of a content-sized label that the row
// places at its end: it lands right before the label, and again after the label grows once it is
// realigned when the row's layout has run.
TEST(Align, OutsideLeftOfAFlexPlacedLabelFollowsOnRealign) {
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* row = lv_obj_create(toolkit.screen());
    lv_obj_set_size(row, LV_PCT(100), 9);
    lv_obj_set_style_pad_left(row, 2, LV_PART_MAIN);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
    lv_obj_t* label = lv_label_create(row);
    lv_obj_set_style_text_font(label, block_font(), LV_PART_MAIN);
    lv_label_set_text_static(label, "0%");
    lv_obj_t* fader = block(row, 10, LV_PCT(100));
    lv_obj_add_flag(fader, LV_OBJ_FLAG_FLOATING);

    lv_obj_align_to(fader, label, LV_ALIGN_OUT_LEFT_MID, 0, 0);
    lv_obj_update_layout(fader);
    EXPECT_EQ(coords_of(label).x1, 64);
    EXPECT_EQ(coords_of(fader), (lv_area_t{54, -1, 63, 7}));

    static lv_obj_t* target;
    target = label;
    lv_obj_add_event_cb(
        row,
        [](lv_event_t* e) {
            lv_obj_t* row = lv_event_get_current_target_obj(e);
            lv_obj_align_to(lv_obj_get_child(row, 1), target, LV_ALIGN_OUT_LEFT_MID, 0, 0);
        },
        LV_EVENT_LAYOUT_CHANGED, nullptr);
    lv_label_set_text_static(label, "100%");
    lv_obj_update_layout(fader);
    EXPECT_EQ(coords_of(label).x1, 56);
    EXPECT_EQ(coords_of(fader), (lv_area_t{46, -1, 55, 7}));
}

} // namespace

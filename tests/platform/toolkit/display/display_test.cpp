#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

namespace {

using vtest::ToolkitDisplay;

lv_obj_t* block(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_set_pos(obj, x, y);
    lv_obj_set_size(obj, w, h);
    lv_obj_set_style_bg_color(obj, lv_color_hex(color), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
    return obj;
}

class Display : public ::testing::Test {
  protected:
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

// Frames go out whole, from the display's own buffer (the fixture checks both), and only when something
// changed.
TEST_F(Display, AFrameIsFlushedOnlyAfterAChange) {
    toolkit.refresh();
    EXPECT_EQ(toolkit.frames(), 1);
    toolkit.refresh();
    EXPECT_EQ(toolkit.frames(), 1);
    block(toolkit.screen(), 0, 0, 4, 4, 0xFF0000);
    toolkit.refresh();
    EXPECT_EQ(toolkit.frames(), 2);
}

// The buffer keeps the last frame; a change redraws its own area and nothing else.
TEST_F(Display, OnlyWhatChangedIsRedrawn) {
    lv_obj_t* moving = block(toolkit.screen(), 0, 0, 4, 4, 0xFF0000);
    block(toolkit.screen(), 40, 0, 4, 4, 0x00FF00);
    toolkit.refresh();
    ASSERT_EQ(toolkit.rgb(40, 0).green, 255);

    // Mark a pixel far from the change: a redraw there would clear it.
    toolkit.pixels()[(10 * 72 + 60) * 3] = 0x77;
    lv_obj_set_x(moving, 10);
    toolkit.refresh();
    EXPECT_EQ(toolkit.rgb(0, 0).red, 0);
    EXPECT_EQ(toolkit.rgb(10, 0).red, 255);
    EXPECT_EQ(toolkit.rgb(40, 0).green, 255);
    EXPECT_EQ(toolkit.rgb(60, 10).blue, 0x77);
    EXPECT_EQ(toolkit.frames(), 2);
}

// A frame not yet taken holds the next one back; it goes out at the first refresh after the release.
TEST_F(Display, ANewFrameWaitsUntilTheLastIsTaken) {
    static int flushes;
    flushes = 0;
    lv_display_set_flush_cb(toolkit.display(), [](lv_display_t*, const lv_area_t*, uint8_t*) { flushes++; });
    toolkit.refresh();
    block(toolkit.screen(), 0, 0, 4, 4, 0xFF0000);
    toolkit.refresh();
    EXPECT_EQ(flushes, 1);
    lv_display_flush_ready(toolkit.display());
    toolkit.refresh();
    EXPECT_EQ(flushes, 2);
}

// The layers stack: bottom, active screen, top, system.
TEST_F(Display, LayersAreDrawnInTheirOrder) {
    lv_display_t* disp = toolkit.display();
    block(lv_display_get_layer_sys(disp), 0, 0, 2, 2, 0x0000FF);
    block(lv_display_get_layer_top(disp), 0, 0, 4, 4, 0x00FF00);
    block(toolkit.screen(), 0, 0, 6, 6, 0xFF0000);
    block(lv_display_get_layer_bottom(disp), 0, 0, 8, 8, 0xFFFFFF);
    toolkit.refresh();
    EXPECT_EQ(lv_color_to_u32(toolkit.rgb(1, 1)), 0xFF0000FFu);
    EXPECT_EQ(lv_color_to_u32(toolkit.rgb(3, 3)), 0xFF00FF00u);
    EXPECT_EQ(lv_color_to_u32(toolkit.rgb(5, 5)), 0xFFFF0000u);
    EXPECT_EQ(lv_color_to_u32(toolkit.rgb(7, 7)), 0xFFFFFFFFu);
    EXPECT_EQ(lv_color_to_u32(toolkit.rgb(9, 9)), 0xFF000000u);
}

// Children are drawn inside their parent; a hidden object and its children are not drawn at all.
TEST_F(Display, ChildrenAreClippedToTheParentAndHiddenOnesSkipped) {
    lv_obj_t* parent = block(toolkit.screen(), 10, 2, 10, 10, 0x000000);
    block(parent, -5, 0, 20, 4, 0xFFFFFF);
    lv_obj_t* hidden = block(toolkit.screen(), 30, 2, 4, 4, 0xFFFFFF);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    toolkit.refresh();
    EXPECT_EQ(toolkit.shape({8, 2, 21, 2}), "..##########..\n");
    EXPECT_EQ(toolkit.shape({30, 2, 33, 2}), "....\n");

    lv_obj_remove_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    toolkit.refresh();
    EXPECT_EQ(toolkit.shape({30, 2, 33, 2}), "####\n");
}

TEST(DisplayL8, ColoursBecomeTheirGreyLevel) {
    ToolkitDisplay toolkit{160, 80, LV_COLOR_FORMAT_L8};
    block(toolkit.screen(), 0, 0, 2, 2, 0xAAAAAA);
    toolkit.refresh();
    EXPECT_EQ(toolkit.grey(0, 0), 0xAA);
    EXPECT_EQ(toolkit.grey(2, 0), 0);
}

} // namespace

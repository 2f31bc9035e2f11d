#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

namespace {

using vtest::ToolkitDisplay;

// The indicator covers the value's share of the content width; values outside the range are held at its
// ends.
TEST(Bar, TheIndicatorCoversTheValuesShare) {
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* bar = lv_bar_create(toolkit.screen());
    lv_obj_set_size(bar, 40, 4);
    lv_obj_set_style_pad_left(bar, 2, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_bar_set_value(bar, 25, LV_ANIM_OFF);
    toolkit.refresh();
    EXPECT_EQ(toolkit.shape({0, 0, 13, 0}), "..#########...\n");

    lv_bar_set_value(bar, 150, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), 100);
    lv_bar_set_range(bar, 0, 50);
    lv_bar_set_value(bar, -5, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), 0);
}

} // namespace

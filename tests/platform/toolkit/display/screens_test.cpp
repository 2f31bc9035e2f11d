/*
 * Checks what a display's root objects, its active screen and its layers, get from a theme and
 * from the display's size.
 */
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

namespace {

using vtest::ToolkitDisplay;

// The theme styles what is created after it is set, and the still empty active screen; the layers stay
// unstyled, so they never cover the screen.
TEST(Screens, TheThemeStylesTheEmptyActiveScreenButNotTheLayers) {
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    // Static so that the theme callback can reach it without a capture, which a plain function
    // pointer does not allow.
    static lv_style_t grey;
    lv_style_init(&grey);
    lv_style_set_bg_color(&grey, lv_color_hex(0x404040));
    lv_style_set_bg_opa(&grey, LV_OPA_COVER);
    lv_theme_t theme{};
    theme.apply_cb = [](lv_theme_t*, lv_obj_t* obj) {
        // Only root objects have no parent, so the callback would style a layer too if the theme
        // were applied to one.
        if (lv_obj_get_parent(obj) == nullptr) {
            lv_obj_add_style(obj, &grey, LV_PART_MAIN);
        }
    };
    lv_display_set_theme(toolkit.display(), &theme);
    toolkit.refresh();
    EXPECT_EQ(lv_color_to_u32(toolkit.rgb(71, 15)), 0xFF404040u);
    EXPECT_EQ(lv_obj_get_style_bg_opa(lv_display_get_layer_top(toolkit.display()), LV_PART_MAIN), 0);
    // The theme is a local that is gone before the toolkit shuts down, so the display has to let
    // go of it first.
    lv_display_set_theme(toolkit.display(), nullptr);
    lv_style_reset(&grey);
}

TEST(Screens, LayersSpanTheDisplay) {
    ToolkitDisplay toolkit{160, 80, LV_COLOR_FORMAT_L8};
    lv_display_t* disp = toolkit.display();
    for (lv_obj_t* root : {lv_display_get_layer_sys(disp), lv_display_get_layer_top(disp),
                           lv_display_get_screen_active(disp), lv_display_get_layer_bottom(disp)}) {
        // Ends are inclusive, hence 159 and 79 for 160 x 80.
        EXPECT_EQ(vtest::coords_of(root), (lv_area_t{0, 0, 159, 79}));
        EXPECT_EQ(lv_obj_get_display(root), disp);
    }
    EXPECT_EQ(lv_screen_active(), lv_display_get_screen_active(disp));
}

} // namespace

/*
 * Puts the front display's theme on objects of the system's classes and checks its fonts, the
 * style values they resolve to and the classes it leaves alone. The theme is set before an object
 * is made, so creation styles the object and the test just reads the result. The last test renders
 * a half-filled progress bar and compares colours at both ends of the fill's gradient and on the
 * bar beside it.
 */
#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "lib/lvgl_addons/themes/lv_themes.h"
#include "tests/lib/lvgl_addons/themes/theme_test_support.h"
#include "tests/lib/runtime/thread/thread_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace theme_test;
using thread_test::run_on_runtime;

// The front display with its theme, on 72 x 16 RGB888.
struct FrontDisplay : ThemedDisplay {
    // RGB888 stores three bytes a pixel, the layout that BoardDisplay::rgb() reads.
    FrontDisplay() : ThemedDisplay(72, 16, LV_COLOR_FORMAT_RGB888, lv_theme_front_alloc) {}
};

TEST(FrontTheme, TakesTheFontsOfItsTable) {
    run_on_runtime([] {
        FrontDisplay front;
        EXPECT_EQ(front.theme->font_small, &lv_font_tamo_regular_5);
        EXPECT_EQ(front.theme->font_normal, &lv_font_tamo_regular_5);
        // The font loader of these tests falls back to the 5-point font, so getting the 7-point
        // one shows that its path was matched.
        EXPECT_EQ(front.theme->font_large, &lv_font_tamo_regular_7);
    });
}

TEST(FrontTheme, GivesEachClassTheStylesOfItsTable) {
    // The full width is compared in the toolkit's encoded form, since lv_pct(100) is a marked
    // coordinate and not 100 pixels. The scrollbar track is white at 51, where the back theme has
    // an opaque grey.
    const StyleCase cases[] = {
        {"plain object: normal text", &lv_obj_class, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0x666666)},
        {"plain object: normal font", &lv_obj_class, LV_PART_MAIN, LV_STYLE_TEXT_FONT,
         pointer(&lv_font_tamo_regular_5)},
        {"bar: focused indicator", &lv_bar_class, LV_PART_INDICATOR, LV_STYLE_TEXT_COLOR, color(0xFFFFFF)},
        {"widget: normal text", &kWidget, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0x666666)},
        {"widget: scrollbar length", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_LENGTH, num(3)},
        {"widget: scrollbar no pad", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_PAD_RIGHT, num(0)},
        {"widget: scrollbar track", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_OUTLINE_COLOR, color(0xFFFFFF)},
        {"widget: scrollbar track opacity", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_OUTLINE_OPA, num(51)},
        {"label: white", &kWidgetLabel, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0xFFFFFF)},
        {"progress bar: dark grey", &kProgressBar, LV_PART_MAIN, LV_STYLE_BG_COLOR, color(0x333333)},
        {"progress bar: opaque", &kProgressBar, LV_PART_MAIN, LV_STYLE_BG_OPA, num(255)},
        {"fill: gradient start", &kProgressBarFill, LV_PART_MAIN, LV_STYLE_BG_COLOR, color(0x104224)},
        {"fill: gradient end", &kProgressBarFill, LV_PART_MAIN, LV_STYLE_BG_GRAD_COLOR, color(0x16A34A)},
        {"fill: across", &kProgressBarFill, LV_PART_MAIN, LV_STYLE_BG_GRAD_DIR, num(LV_GRAD_DIR_HOR)},
        {"fill: opaque", &kProgressBarFill, LV_PART_MAIN, LV_STYLE_BG_OPA, num(255)},
        {"title card: gap", &kAnimTitleCard, LV_PART_MAIN, LV_STYLE_PAD_COLUMN, num(2)},
        {"title card: large font", &kAnimTitleCard, LV_PART_MAIN, LV_STYLE_TEXT_FONT,
         pointer(&lv_font_tamo_regular_7)},
        {"dialog text: line space", &kDialogText, LV_PART_MAIN, LV_STYLE_TEXT_LINE_SPACE, num(-2)},
        {"dialog text: full width", &kDialogText, LV_PART_MAIN, LV_STYLE_WIDTH, num(lv_pct(100))},
    };
    run_on_runtime([&] {
        FrontDisplay front;
        expect_styles(front, cases);
    });
}

// The title card label and the QR code card are the back display's.
TEST(FrontTheme, LeavesTheBackDisplaysClassesUnstyled) {
    run_on_runtime([] {
        FrontDisplay front;
        EXPECT_EQ(styles_at(create(&kTitleCardLabel, front.board.screen()), LV_PART_MAIN), 0u);
        lv_obj_t* qr = create(&kQrCode, front.board.screen());
        EXPECT_EQ(styles_at(qr, LV_PART_MAIN), 0u);
        // The QR code class derives from kWidget, so it still gets the scrollbar style of a
        // widget, once.
        EXPECT_EQ(styles_at(qr, LV_PART_SCROLLBAR), 1u);
    });
}

// The fill runs from dark to bright green across its width, over the dark grey bar.
TEST(FrontTheme, DrawsTheProgressBarFillAsAGreenGradient) {
    // All start black, which none of the expected colours is.
    lv_color_t left{}, right{}, bar{};
    run_on_runtime([&] {
        FrontDisplay front;
        lv_obj_t* bar_obj = create(&kProgressBar, front.board.screen());
        lv_obj_set_size(bar_obj, 72, 4);
        lv_obj_t* fill_obj = create(&kProgressBarFill, bar_obj);
        // Half of 72 is 36, so the fill covers columns 0 to 35 and leaves the bar visible from 36
        // on.
        lv_obj_set_size(fill_obj, lv_pct(50), lv_pct(100));
        front.board.refresh();
        // Columns 0 and 35 are the first and last of the fill, where the gradient has its pure end
        // colours; column 60 shows the bare bar.
        left = front.board.rgb(0, 1);
        right = front.board.rgb(35, 1);
        bar = front.board.rgb(60, 1);
    });
    // The mask drops the top byte, which holds alpha and not colour.
    EXPECT_EQ(lv_color_to_u32(left) & 0xFFFFFF, 0x104224u);
    EXPECT_EQ(lv_color_to_u32(right) & 0xFFFFFF, 0x16A34Au);
    EXPECT_EQ(lv_color_to_u32(bar) & 0xFFFFFF, 0x333333u);
}

} // namespace

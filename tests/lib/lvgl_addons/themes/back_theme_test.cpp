/*
 * Puts the back display's theme on objects of many classes and checks the fonts it took, the value
 * each class resolves to for a style property, and how many style entries an object ends up with
 * at a part. Each test makes its display inside the run, and its objects after the display,
 * because the toolkit applies the theme while an object is being created. The last test renders a
 * progress bar and reads pixels, which shows position, opacity and colour working together.
 */
#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "lib/lvgl_addons/themes/lv_themes.h"
#include "tests/lib/lvgl_addons/themes/theme_test_support.h"
#include "tests/lib/runtime/thread/thread_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace theme_test;
using thread_test::run_on_runtime;

// The back display with its theme, on 160 x 80 L8.
struct BackDisplay : ThemedDisplay {
    // The base starts the board first, then lets the alloc function make the theme for its display
    // and sets it there.
    BackDisplay() : ThemedDisplay(160, 80, LV_COLOR_FORMAT_L8, lv_theme_back_alloc) {}
};

TEST(BackTheme, TakesTheFontsOfItsTable) {
    run_on_runtime([] {
        BackDisplay back;
        EXPECT_EQ(back.theme->disp, back.board.display());
        EXPECT_EQ(back.theme->font_small, &lv_font_tamo_regular_5);
        EXPECT_EQ(back.theme->font_normal, &lv_font_tamo_regular_9);
        // Not built in, and no card: the default font.
        EXPECT_EQ(back.theme->font_large, &lv_font_tamo_regular_5);
    });
}

TEST(BackTheme, GivesEachClassTheStylesOfItsTable) {
    // Can be built before the toolkit starts, since the rows hold constants, addresses and
    // converted colours. Every row gets an object of its own, even when the class repeats. The
    // label rows show inheritance: its font comes from the widget class it derives from, while its
    // own white replaces the widget's 0xAAAAAA. The progress bar's 51 is 20 % of 255.
    const StyleCase cases[] = {
        {"plain object: normal text", &lv_obj_class, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0xAAAAAA)},
        {"plain object: normal font", &lv_obj_class, LV_PART_MAIN, LV_STYLE_TEXT_FONT,
         pointer(&lv_font_tamo_regular_9)},
        {"bar: normal text", &lv_bar_class, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0xAAAAAA)},
        {"bar: focused indicator", &lv_bar_class, LV_PART_INDICATOR, LV_STYLE_TEXT_COLOR, color(0xFFFFFF)},
        {"widget: normal text", &kWidget, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0xAAAAAA)},
        {"widget: scrollbar width", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_WIDTH, num(1)},
        {"widget: scrollbar pad right", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_PAD_RIGHT, num(1)},
        {"widget: scrollbar length", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_LENGTH, num(5)},
        {"widget: scrollbar thumb", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_BG_COLOR, color(0xFFFFFF)},
        {"widget: scrollbar track", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_OUTLINE_COLOR, color(0x444444)},
        {"widget: scrollbar track opacity", &kWidget, LV_PART_SCROLLBAR, LV_STYLE_OUTLINE_OPA, num(255)},
        {"label: white over normal", &kWidgetLabel, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0xFFFFFF)},
        {"label: normal font as a widget", &kWidgetLabel, LV_PART_MAIN, LV_STYLE_TEXT_FONT,
         pointer(&lv_font_tamo_regular_9)},
        {"label: its scrollbar", &kWidgetLabel, LV_PART_SCROLLBAR, LV_STYLE_LENGTH, num(5)},
        {"progress bar: faint", &kProgressBar, LV_PART_MAIN, LV_STYLE_BG_OPA, num(51)},
        {"progress bar: default colour", &kProgressBar, LV_PART_MAIN, LV_STYLE_BG_COLOR, color(0xFFFFFF)},
        {"progress bar: radius", &kProgressBar, LV_PART_MAIN, LV_STYLE_RADIUS, num(3)},
        {"fill: white", &kProgressBarFill, LV_PART_MAIN, LV_STYLE_BG_COLOR, color(0xFFFFFF)},
        {"fill: opaque", &kProgressBarFill, LV_PART_MAIN, LV_STYLE_BG_OPA, num(255)},
        {"fill: radius", &kProgressBarFill, LV_PART_MAIN, LV_STYLE_RADIUS, num(3)},
        {"title card label: white", &kTitleCardLabel, LV_PART_MAIN, LV_STYLE_TEXT_COLOR, color(0xFFFFFF)},
        {"title card label: its font (default without a card)", &kTitleCardLabel, LV_PART_MAIN,
         LV_STYLE_TEXT_FONT, pointer(&lv_font_tamo_regular_5)},
        {"title card container: flex", &kTitleCardContainer, LV_PART_MAIN, LV_STYLE_LAYOUT,
         num(LV_LAYOUT_FLEX)},
        {"title card container: row", &kTitleCardContainer, LV_PART_MAIN, LV_STYLE_FLEX_FLOW,
         num(LV_FLEX_FLOW_ROW)},
        {"title card container: centred", &kTitleCardContainer, LV_PART_MAIN, LV_STYLE_FLEX_CROSS_PLACE,
         num(LV_FLEX_ALIGN_CENTER)},
        {"title card container: gap", &kTitleCardContainer, LV_PART_MAIN, LV_STYLE_PAD_COLUMN, num(6)},
        {"qr code: radius", &kQrCode, LV_PART_MAIN, LV_STYLE_RADIUS, num(4)},
        {"qr code: padding", &kQrCode, LV_PART_MAIN, LV_STYLE_PAD_BOTTOM, num(4)},
        {"qr code: white card", &kQrCode, LV_PART_MAIN, LV_STYLE_BG_COLOR, color(0xFFFFFF)},
        {"dialog text: the 7-point font", &kDialogText, LV_PART_MAIN, LV_STYLE_TEXT_FONT,
         pointer(&lv_font_tamo_regular_7)},
        {"dialog text: grows", &kDialogText, LV_PART_MAIN, LV_STYLE_FLEX_GROW, num(1)},
        {"dialog text: margin", &kDialogText, LV_PART_MAIN, LV_STYLE_MARGIN_BOTTOM, num(2)},
    };
    run_on_runtime([&] {
        BackDisplay back;
        expect_styles(back, cases);
    });
}

// The toolkit styles a theme-inheritable class as its base first: the scrollbar still gets one style.
TEST(BackTheme, AddsTheScrollbarStyleOncePerWidget) {
    run_on_runtime([] {
        BackDisplay back;
        // The label class is theme-inheritable, so the theme sees the object as kWidget and then
        // as the label. Both count as a widget, and a result of 2 would mean the second pass added
        // the scrollbar style again.
        EXPECT_EQ(styles_at(create(&kWidgetLabel, back.board.screen()), LV_PART_SCROLLBAR), 1u);
        // This class is not inheritable, so the theme sees it once, under its own name.
        EXPECT_EQ(styles_at(create(&kOtherWidget, back.board.screen()), LV_PART_SCROLLBAR), 1u);
    });
}

// Classes are matched exactly: a widget module the theme does not know gets the scrollbar of every widget
// and nothing of the widget's own styles; a title-card label is not a widget.
TEST(BackTheme, StylesNothingElseOfClassesItDoesNotKnow) {
    run_on_runtime([] {
        BackDisplay back;
        lv_obj_t* other = create(&kOtherWidget, back.board.screen());
        // Its base kWidget does have text styles at this part, but without inheritance they are
        // not applied to it.
        EXPECT_EQ(styles_at(other, LV_PART_MAIN), 0u);
        // Derives from the toolkit's label and not from kWidget, so the scrollbar style does not
        // apply.
        EXPECT_EQ(styles_at(create(&kTitleCardLabel, back.board.screen()), LV_PART_SCROLLBAR), 0u);
        EXPECT_EQ(styles_at(create(&lv_image_class, back.board.screen()), LV_PART_MAIN), 0u);
    });
}

// The screen is black; the progress bar's white at 51 shows as grey 51 and its fill as white, in L8.
TEST(BackTheme, DrawsTheProgressBarInGreyLevels) {
    // Each starts at a value other than the one expected, so a pixel that was not read fails: the
    // screen must become 0 and therefore starts at 1.
    uint8_t screen = 1, bar = 0, fill = 0;
    run_on_runtime([&] {
        BackDisplay back;
        lv_obj_t* bar_obj = create(&kProgressBar, back.board.screen());
        lv_obj_set_size(bar_obj, 40, 8);
        // The bar now covers columns 10 to 49 and rows 10 to 17.
        lv_obj_set_pos(bar_obj, 10, 10);
        lv_obj_t* fill_obj = create(&kProgressBarFill, bar_obj);
        // Half of 40 is 20, so the fill covers columns 10 to 29 over the bar's full height.
        lv_obj_set_size(fill_obj, lv_pct(50), lv_pct(100));
        back.board.refresh();
        // The three samples lie outside the bar, on the bar right of the fill, and on the fill,
        // clear of the corners rounded by 3.
        screen = back.board.grey(100, 50);
        bar = back.board.grey(40, 14);
        fill = back.board.grey(20, 14);
    });
    EXPECT_EQ(screen, 0);
    // White at opacity 51 over black: 255 * 51 / 255 = 51.
    EXPECT_EQ(bar, 51);
    EXPECT_EQ(fill, 255);
}

} // namespace

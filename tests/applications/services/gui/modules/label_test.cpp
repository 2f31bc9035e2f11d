// Labels: the text at its place in the font it was given, formatted texts, colours, wrapping by size.

#include <gtest/gtest.h>

#include <string>

#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "applications/services/gui/modules/label/label.h"
#include "tests/applications/services/gui/modules/board_run.h"
#include "tests/applications/services/gui/modules/widget_screen.h"

namespace {

using vtest::coords_of;
using vtest::root_of;
using vtest::run_on_board;
using vtest::ToolkitDisplay;

// The misuse tests below hand this path to stops_at together with the text of the check, so moving
// the label's source means changing it here too.
constexpr const char* kLabelSource = "applications/services/gui/modules/label/label.cpp";
// Toolkit areas include both end coordinates, so this is 72 x 16 pixels, the whole of the display
// in the tests that compare pictures.
const lv_area_t kWhole = {0, 0, 71, 15};

// The font is set as a style on the label's base object, without going through label_set_font and
// a file path. Text font is an inherited style in the toolkit, so it also reaches the object
// inside the base that holds the text.
Label* white_label(Widget* parent) {
    Label* label = label_alloc(parent);
    lv_obj_t* obj = reinterpret_cast<lv_obj_t*>(label_get_base(label));
    lv_obj_set_style_text_font(obj, &lv_font_tamo_regular_7, LV_PART_MAIN);
    label_set_text_color(label, Color{0xFF, 0xFF, 0xFF, 0xFF});
    return label;
}

// What the toolkit's own label draws of text at (x, y): the picture a label widget must match.
std::string reference(ToolkitDisplay& display, const char* text, int32_t x, int32_t y) {
    // Call this before adding the label under test to the same display: the picture covers the
    // whole screen, so anything already there would end up in the reference.
    lv_obj_t* plain = lv_label_create(display.screen());
    lv_obj_set_style_text_font(plain, &lv_font_tamo_regular_7, LV_PART_MAIN);
    lv_obj_set_style_text_color(plain, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text(plain, text);
    lv_obj_set_pos(plain, x, y);
    // The refresh has to come before the picture is read, since the toolkit only lays out and
    // draws then.
    display.refresh();
    std::string picture = display.shape(kWhole);
    // Without this the reference text would stay on the screen and the later comparison could pass
    // without the widget drawing anything.
    lv_obj_delete(plain);
    return picture;
}

TEST(Label, ShowsItsTextAtItsPlace) {
    run_on_board([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        std::string expected = reference(display, "1%", 30, 3);
        // Guards against an empty reference, since two blank pictures would compare equal.
        ASSERT_NE(expected.find('#'), std::string::npos);

        Label* label = white_label(root_of(display));
        // The doubled percent sign prints as one, so the label reads "1%", the text of the
        // reference.
        label_set_text_fmt(label, "%d%%", 1);
        lv_obj_set_pos(reinterpret_cast<lv_obj_t*>(label_get_base(label)), 30, 3);
        display.refresh();
        EXPECT_EQ(display.shape(kWhole), expected);
    });
}

// The label keeps its own copy: the caller's buffer may change or go.
TEST(Label, KeepsItsOwnCopyOfTheText) {
    run_on_board([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        std::string expected = reference(display, "Loading", 0, 0);
        Label* label = white_label(root_of(display));
        {
            char text[] = "Loading";
            label_set_text(label, text);
            // A label that had kept the pointer would now draw "Xoading", and after the block it
            // would read an array that is gone.
            text[0] = 'X';
        }
        display.refresh();
        EXPECT_EQ(display.shape(kWhole), expected);
        // Longer than the string's inner storage, then shorter again.
        label_set_text(label, "Loading update manifest");
        // There is no refresh between the two calls, so the picture shows just the final text, and
        // nothing of the longer one may remain.
        label_set_text(label, "Loading");
        display.refresh();
        EXPECT_EQ(display.shape(kWhole), expected);
    });
}

TEST(Label, TextColourAndOpacityComeFromTheColour) {
    run_on_board([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        Label* label = white_label(root_of(display));
        label_set_text(label, "##########");
        // The named members show the order blue, green, red, alpha. In the positional form further
        // down, the fourth value is therefore the opacity.
        label_set_text_color(label, Color{.b = 0x00, .g = 0x00, .r = 0xFF, .a = 0xFF});
        display.refresh();
        lv_color_t brightest{};
        for (int32_t x = 0; x < 72; x++) {
            for (int32_t y = 0; y < 16; y++) {
                lv_color_t c = display.rgb(x, y);
                // Searching for the reddest pixel spares the test from knowing where the glyphs
                // lie. If nothing red was drawn, the start value of black stays and the check for
                // 0xFF fails.
                if (c.red > brightest.red) {
                    brightest = c;
                }
            }
        }
        EXPECT_EQ(brightest.red, 0xFF);
        EXPECT_EQ(brightest.green, 0);
        EXPECT_EQ(brightest.blue, 0);
        label_set_text_color(label, Color{0xFF, 0xFF, 0xFF, 0x00});
        display.refresh();
        // White text at alpha 0 must leave no lit pixel.
        EXPECT_EQ(display.shape(kWhole).find('#'), std::string::npos);
    });
}

TEST(Label, AFixedWidthWrapsAContentSizedLabelDoesNot) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        Label* free_label = white_label(root_of(display));
        label_set_text(free_label, "Update failed");
        Label* narrow = white_label(root_of(display));
        label_set_text(narrow, "Update failed");
        widget_set_width(label_get_base(narrow), 40);
        display.refresh();
        lv_area_t free_area = coords_of(label_get_base(free_label));
        lv_area_t narrow_area = coords_of(label_get_base(narrow));
        EXPECT_GT(lv_area_get_width(&free_area), 40);
        // One line of this font is 11 pixels high, so the 22 expected of the narrow label means
        // that the text broke into two lines.
        EXPECT_EQ(lv_area_get_height(&free_area), 11);
        EXPECT_EQ(lv_area_get_width(&narrow_area), 40);
        EXPECT_EQ(lv_area_get_height(&narrow_area), 22);
    });
}

TEST(Label, ALabelGrownByAFlexRowWrapsInsideItsShare) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        Widget* row = widget_alloc(root_of(display));
        widget_set_width(row, 40);
        lv_obj_set_flex_flow(reinterpret_cast<lv_obj_t*>(row), LV_FLEX_FLOW_ROW);
        Label* label = white_label(row);
        label_set_text(label, "Update failed");
        // As the row's only child, the growing label gets all 40 pixels of it. Its width comes
        // from the layout here and not from a setter, yet the text must wrap to two lines of 11.
        lv_obj_set_flex_grow(reinterpret_cast<lv_obj_t*>(label_get_base(label)), 1);
        display.refresh();
        lv_area_t area = coords_of(label_get_base(label));
        EXPECT_EQ(lv_area_get_width(&area), 40);
        EXPECT_EQ(lv_area_get_height(&area), 22);
    });
}

TEST(LabelMisuse, ANullTextIsFatal) {
    // The check is identified by its code, so renaming the parameter in the label's source means
    // changing this string as well.
    EXPECT_TRUE(vtest::stops_at(
        [] {
            ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
            label_set_text(label_alloc(root_of(display)), nullptr);
        },
        kLabelSource, "mavo_check(text)"));
}

TEST(LabelMisuse, ANullFormatIsFatal) {
    EXPECT_TRUE(vtest::stops_at(
        [] {
            ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
            const char* format = nullptr;
            label_set_text_fmt(label_alloc(root_of(display)), format);
        },
        kLabelSource, "mavo_check(fmt)"));
}

} // namespace

#include "platform/toolkit/lv_conf.h"
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vtest::block_font;
using vtest::coords_of;
using vtest::ToolkitDisplay;

class Label : public ::testing::Test {
  protected:
    lv_obj_t* make(const char* text) {
        lv_obj_t* label = lv_label_create(toolkit.screen());
        lv_obj_set_style_text_font(label, block_font(), LV_PART_MAIN);
        lv_obj_set_style_text_color(label, lv_color_white(), LV_PART_MAIN);
        lv_label_set_text_static(label, text);
        return label;
    }
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

TEST_F(Label, ContentSizedLabelsDoNotWrapFixedWidthOnesDo) {
    lv_obj_t* free_label = make("ab cd");
    lv_obj_t* narrow = make("ab cd");
    lv_obj_set_width(narrow, 10);
    lv_obj_update_layout(narrow);
    EXPECT_EQ(coords_of(free_label), (lv_area_t{0, 0, 18, 6}));
    EXPECT_EQ(lv_obj_get_self_width(free_label), 19);
    EXPECT_EQ(lv_obj_get_width(narrow), 10);
    EXPECT_EQ(lv_obj_get_height(narrow), 14);
}

// A static text is the caller's: the label shows what the buffer holds when it is set again.
TEST_F(Label, AStaticTextIsReadFromTheCallersBuffer) {
    char text[8] = "ab";
    lv_obj_t* label = make(text);
    EXPECT_EQ(lv_label_get_text(label), text);
    text[2] = 'c';
    text[3] = '\0';
    lv_label_set_text_static(label, text);
    lv_obj_update_layout(label);
    EXPECT_EQ(lv_obj_get_width(label), 12);
}

TEST_F(Label, ACopiedTextOutlivesTheCallersBuffer) {
    lv_obj_t* label = make("");
    {
        char text[8] = "abc";
        lv_label_set_text(label, text);
        text[0] = '\0';
    }
    EXPECT_STREQ(lv_label_get_text(label), "abc");
}

// A circular label longer than its box turns once per animation duration, the text and a gap of three
// spaces (3 x 3 pixels here) per turn; a text that fits stands still.
TEST_F(Label, ACircularLabelTurnsOncePerDuration) {
    lv_obj_t* label = make("abcdefgh"); // 32 pixels, one turn 41
    lv_obj_set_width(label, 20);
    lv_label_set_long_mode(label, LV_LABEL_LONG_SCROLL_CIRCULAR);
    lv_obj_set_style_anim_duration(label, 490, LV_PART_MAIN);
    lv_obj_update_layout(label);
    auto offset = [&] { return ((lv_label_t*)label)->offset_x; };

    toolkit.advance(100);
    EXPECT_LE(offset(), -41 * (100 - LV_DEF_REFR_PERIOD) / 490);
    EXPECT_GE(offset(), -41 * 100 / 490);
    toolkit.advance(300);
    EXPECT_LE(offset(), -41 * (400 - LV_DEF_REFR_PERIOD) / 490);
    toolkit.advance(200); // well past the end of the first turn: the next one started from 0
    EXPECT_GE(offset(), -10);

    lv_label_set_text_static(label, "ab");
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(lv_anim_get(label, nullptr), nullptr);
}

// While scrolling, the label shows the end of this turn and the start of the next after the gap.
TEST_F(Label, ACircularLabelDrawsTheNextTurnAfterTheGap) {
    lv_obj_t* label = make("abc"); // 12 pixels, one turn 21
    lv_obj_set_width(label, 10);
    lv_label_set_long_mode(label, LV_LABEL_LONG_SCROLL_CIRCULAR);
    lv_obj_set_style_anim_duration(label, 2100, LV_PART_MAIN); // a pixel every 100 ms
    toolkit.advance(1000);
    toolkit.refresh();
    int32_t offset = ((lv_label_t*)label)->offset_x;
    ASSERT_LT(offset, -5);
    // Glyph columns of "abc" from x: 3 lit, 1 gap each; the second turn starts one turn (21) later.
    auto lit = [](int32_t from) { return from >= 0 && from < 12 && from % 4 != 3; };
    std::string expected;
    for (int32_t x = 0; x < 12; x++) {
        expected += x < 10 && (lit(x - offset) || lit(x - offset - 21)) ? '#' : '.';
    }
    EXPECT_EQ(toolkit.shape({0, 3, 11, 3}), expected + "\n");
}

TEST_F(Label, ClippedLabelsCutTheLineAtTheEdge) {
    lv_obj_t* label = make("abcdef");
    lv_obj_set_width(label, 10);
    lv_label_set_long_mode(label, LV_LABEL_LONG_CLIP);
    toolkit.refresh();
    EXPECT_EQ(lv_obj_get_height(label), 7);
    EXPECT_EQ(toolkit.shape({0, 3, 11, 3}), "###.###.##..\n");
}

} // namespace

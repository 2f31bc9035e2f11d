#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

namespace {

using vtest::block_font;
using vtest::coords_of;
using vtest::ToolkitDisplay;

lv_obj_t* flex(lv_obj_t* parent, lv_flex_flow_t flow) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_set_flex_flow(obj, flow);
    return obj;
}

lv_obj_t* text(lv_obj_t* parent, const char* txt) {
    lv_obj_t* label = lv_label_create(parent);
    lv_obj_set_style_text_font(label, block_font(), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text_static(label, txt);
    return label;
}

lv_obj_t* block(lv_obj_t* parent, int32_t w, int32_t h) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_set_size(obj, w, h);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
    return obj;
}

// The front progress screen: a column holding a 9-pixel row (a growing label and a content-sized
// percentage) and a 4-pixel bar under it, one pixel apart.
struct FrontProgress : ::testing::Test {
    void SetUp() override {
        column = flex(toolkit.screen(), LV_FLEX_FLOW_COLUMN);
        lv_obj_set_size(column, LV_PCT(100), LV_PCT(100));
        lv_obj_set_style_pad_row(column, 1, LV_PART_MAIN);
        row = flex(column, LV_FLEX_FLOW_ROW);
        lv_obj_set_size(row, LV_PCT(100), 9);
        title = text(row, "Install");
        lv_obj_set_flex_grow(title, 1);
        percent = text(row, "0%");
        bar = block(column, LV_PCT(100), 4);
        toolkit.refresh();
    }
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* column;
    lv_obj_t* row;
    lv_obj_t* title;
    lv_obj_t* percent;
    lv_obj_t* bar;
};

TEST_F(FrontProgress, TheGrowingLabelTakesWhatThePercentageLeaves) {
    EXPECT_EQ(coords_of(row), (lv_area_t{0, 0, 71, 8}));
    EXPECT_EQ(coords_of(title), (lv_area_t{0, 0, 63, 6}));
    EXPECT_EQ(coords_of(percent), (lv_area_t{64, 0, 71, 6}));
    EXPECT_EQ(coords_of(bar), (lv_area_t{0, 10, 71, 13}));
}

TEST_F(FrontProgress, RenderedTextAndBarStandWhereTheLayoutPutThem) {
    EXPECT_EQ(toolkit.shape({60, 0, 71, 15}), "............\n"
                                              "....###.###.\n"
                                              "....###.###.\n"
                                              "....###.###.\n"
                                              "....###.###.\n"
                                              "....###.###.\n"
                                              "............\n"
                                              "............\n"
                                              "............\n"
                                              "............\n"
                                              "############\n"
                                              "############\n"
                                              "############\n"
                                              "############\n"
                                              "............\n"
                                              "............\n");
}

// A wider percentage takes its room from the growing label on the next refresh.
TEST_F(FrontProgress, ALongerPercentageShrinksTheGrowingLabel) {
    lv_label_set_text_static(percent, "100%");
    toolkit.refresh();
    EXPECT_EQ(coords_of(percent), (lv_area_t{56, 0, 71, 6}));
    EXPECT_EQ(coords_of(title), (lv_area_t{0, 0, 55, 6}));
    EXPECT_EQ(toolkit.frames(), 2);
}

// Labels wrapped in a content-sized box, as the system's label widget does: the inner label follows the
// box's width when a layout sets it (grow) and its text otherwise. A longer text re-balances the row in
// one refresh.
struct WrappedLabels : ::testing::Test {
    static void follow_box(lv_event_t* e) {
        lv_obj_t* box = lv_event_get_current_target_obj(e);
        lv_obj_set_width(lv_obj_get_child(box, 0), box->w_layout ? LV_PCT(100) : LV_SIZE_CONTENT);
    }
    lv_obj_t* wrapped(lv_obj_t* parent, const char* txt) {
        lv_obj_t* box = lv_obj_create(parent);
        lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_add_event_cb(box, follow_box, LV_EVENT_SIZE_CHANGED, nullptr);
        text(box, txt);
        return box;
    }
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

TEST_F(WrappedLabels, AGrowingBoxWrapsItsTextAndAContentBoxFollowsIt) {
    lv_obj_t* row = flex(toolkit.screen(), LV_FLEX_FLOW_ROW);
    lv_obj_set_size(row, 40, 16);
    lv_obj_t* title = wrapped(row, "ab cd");
    lv_obj_set_flex_grow(title, 1);
    lv_obj_t* percent = wrapped(row, "0%");
    toolkit.refresh();
    EXPECT_EQ(coords_of(percent), (lv_area_t{32, 0, 39, 6}));
    EXPECT_EQ(coords_of(title), (lv_area_t{0, 0, 31, 6}));

    lv_label_set_text_static(lv_obj_get_child(percent, 0), "100%");
    toolkit.refresh();
    EXPECT_EQ(coords_of(percent), (lv_area_t{24, 0, 39, 6}));
    // 24 pixels left for "ab cd" (19): still one line; at 16 it wraps to two.
    EXPECT_EQ(coords_of(title), (lv_area_t{0, 0, 23, 6}));
    lv_label_set_text_static(lv_obj_get_child(percent, 0), "10000%");
    toolkit.refresh();
    EXPECT_EQ(coords_of(title), (lv_area_t{0, 0, 15, 13}));
    EXPECT_EQ(toolkit.frames(), 3);
}

// Grow factors share the free space in proportion, the sizes adding up exactly, and a maximum holds a
// child back while the others share the rest.
TEST(Flex, GrowSharesTheFreeSpaceByFactorAndRespectsMaximums) {
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* row = flex(toolkit.screen(), LV_FLEX_FLOW_ROW);
    lv_obj_set_size(row, 71, 10);
    lv_obj_t* a = block(row, 10, 5);
    lv_obj_t* b = block(row, 10, 5);
    lv_obj_t* c = block(row, 10, 5);
    lv_obj_set_flex_grow(a, 1);
    lv_obj_set_flex_grow(b, 2);
    lv_obj_update_layout(row);
    EXPECT_EQ(lv_obj_get_width(a) + lv_obj_get_width(b), 61);
    EXPECT_EQ(lv_obj_get_width(a), 20);
    EXPECT_EQ(coords_of(c).x1, 61);

    lv_obj_set_style_max_width(b, 25, LV_PART_MAIN);
    lv_obj_update_layout(row);
    EXPECT_EQ(lv_obj_get_width(b), 25);
    EXPECT_EQ(lv_obj_get_width(a), 36);

    lv_obj_set_flex_grow(a, 0); // back to its own width
    lv_obj_update_layout(row);
    EXPECT_EQ(lv_obj_get_width(a), 10);
}

struct Placement {
    lv_flex_align_t main;
    lv_flex_align_t cross;
    int32_t first_x;
    int32_t second_x;
    int32_t first_y;
};

class FlexPlacement : public ::testing::TestWithParam<Placement> {};

// Two 10 x 4 children in a 50 x 10 row with a gap of 2: 28 pixels left over.
TEST_P(FlexPlacement, PlacesAlongAndAcrossTheRow) {
    const Placement& p = GetParam();
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* row = flex(toolkit.screen(), LV_FLEX_FLOW_ROW);
    lv_obj_set_size(row, 50, 10);
    lv_obj_set_style_pad_column(row, 2, LV_PART_MAIN);
    lv_obj_set_flex_align(row, p.main, p.cross, LV_FLEX_ALIGN_START);
    lv_obj_t* first = block(row, 10, 4);
    lv_obj_t* second = block(row, 10, 4);
    lv_obj_update_layout(row);
    EXPECT_EQ(coords_of(first).x1, p.first_x);
    EXPECT_EQ(coords_of(second).x1, p.second_x);
    EXPECT_EQ(coords_of(first).y1, p.first_y);
}

INSTANTIATE_TEST_SUITE_P(
    Flex, FlexPlacement,
    ::testing::Values(Placement{LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 0, 12, 0},
                      Placement{LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_END, 28, 40, 6},
                      Placement{LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, 14, 26, 3},
                      Placement{LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_START, 0, 40, 0},
                      Placement{LV_FLEX_ALIGN_SPACE_EVENLY, LV_FLEX_ALIGN_START, 9, 30, 0},
                      Placement{LV_FLEX_ALIGN_SPACE_AROUND, LV_FLEX_ALIGN_START, 7, 33, 0}));

// The back progress screen's column: placed at the end, children at the start across, margins kept
// between children, percentages of the content width inside the padding.
TEST(Flex, MarginsPaddingsAndEndPlacementInAColumn) {
    ToolkitDisplay toolkit{160, 80, LV_COLOR_FORMAT_L8};
    lv_obj_t* column = flex(toolkit.screen(), LV_FLEX_FLOW_COLUMN);
    lv_obj_set_size(column, LV_PCT(100), LV_PCT(100));
    lv_obj_set_flex_align(column, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_left(column, 2, LV_PART_MAIN);
    lv_obj_set_style_pad_right(column, 2, LV_PART_MAIN);
    lv_obj_t* head = block(column, 20, 10);
    lv_obj_set_style_margin_bottom(head, 7, LV_PART_MAIN);
    lv_obj_t* bar = block(column, LV_PCT(100), 6);
    lv_obj_set_style_margin_bottom(bar, 15, LV_PART_MAIN);
    lv_obj_t* detail_box = lv_obj_create(column);
    lv_obj_set_size(detail_box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_bottom(detail_box, 8, LV_PART_MAIN);
    text(detail_box, "ab");
    toolkit.refresh();

    EXPECT_EQ(coords_of(head), (lv_area_t{2, 27, 21, 36}));
    EXPECT_EQ(coords_of(bar), (lv_area_t{2, 44, 157, 49}));
    EXPECT_EQ(coords_of(detail_box), (lv_area_t{2, 65, 9, 79}));
    EXPECT_EQ(toolkit.grey(157, 44), 255);
    EXPECT_EQ(toolkit.grey(158, 44), 0);
}

// Hidden, floating and layout-ignoring children take no room; the rest close up.
TEST(Flex, ChildrenOutOfTheLayoutTakeNoRoom) {
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* row = flex(toolkit.screen(), LV_FLEX_FLOW_ROW);
    lv_obj_set_size(row, LV_SIZE_CONTENT, 10);
    lv_obj_t* hidden = block(row, 10, 4);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t* ignoring = block(row, 10, 4);
    lv_obj_add_flag(ignoring, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_set_align(ignoring, LV_ALIGN_RIGHT_MID);
    lv_obj_t* last = block(row, 6, 4);
    lv_obj_update_layout(row);
    EXPECT_EQ(coords_of(last).x1, 0);
    // The aligned child counts for the content size with its own width and sits at the right.
    EXPECT_EQ(lv_obj_get_width(row), 10);
    EXPECT_EQ(coords_of(ignoring), (lv_area_t{0, 3, 9, 6}));

    lv_obj_remove_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_update_layout(row);
    EXPECT_EQ(coords_of(last).x1, 10);
    EXPECT_EQ(lv_obj_get_width(row), 16);
}

// The failure screen's box: a content-sized column centred on the screen, its children centred across,
// sized by an image with its paddings and a label with its top margin.
TEST(Flex, ACentredContentSizedColumnWrapsItsChildren) {
    static const uint8_t icon_data[] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x60};
    static const lv_image_dsc_t icon = {
        {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 4, 2, 1, 0}, sizeof(icon_data), icon_data, nullptr};
    ToolkitDisplay toolkit{160, 80, LV_COLOR_FORMAT_L8};
    lv_obj_t* box = flex(toolkit.screen(), LV_FLEX_FLOW_COLUMN);
    lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_flex_align(box, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    lv_obj_set_align(box, LV_ALIGN_CENTER);
    lv_obj_t* image = lv_image_create(box);
    lv_image_set_src(image, &icon);
    lv_obj_set_style_pad_left(image, 2, LV_PART_MAIN);
    lv_obj_set_style_pad_right(image, 3, LV_PART_MAIN);
    lv_obj_set_style_pad_top(image, 2, LV_PART_MAIN);
    lv_obj_set_style_pad_bottom(image, 3, LV_PART_MAIN);
    lv_obj_t* label = text(box, "ab");
    lv_obj_set_style_margin_top(label, 6, LV_PART_MAIN);
    toolkit.refresh();

    EXPECT_EQ(coords_of(box), (lv_area_t{76, 30, 84, 49}));
    EXPECT_EQ(coords_of(image), (lv_area_t{76, 30, 84, 36}));
    EXPECT_EQ(coords_of(label), (lv_area_t{76, 43, 83, 49}));
    EXPECT_EQ(toolkit.shape({77, 32, 82, 33}), ".#..#.\n"
                                               "..##..\n");
}

TEST(FlexDeath, WrappingFlowsAreRefused) {
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* row = flex(toolkit.screen(), LV_FLEX_FLOW_ROW_WRAP);
    block(row, 4, 4);
    EXPECT_DEATH(lv_obj_update_layout(row), "");
}

} // namespace

// Flex boxes and flex layouts: placement and gaps along the flow, children stretched across it, grow only
// for own children, and the order of setters being enforced.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "applications/services/gui/modules/flex_box/flex_box.h"
#include "applications/services/gui/modules/flex_layout/flex_layout.h"
#include "tests/applications/services/gui/modules/board_run.h"
#include "tests/applications/services/gui/modules/widget_screen.h"

namespace {

using vtest::coords_of;
using vtest::root_of;
using vtest::run_on_board;
using vtest::ToolkitDisplay;

// The misuse cases give the source file and the text of the check that has to stop them, so moving
// a widget's source or rewording a check means changing the case as well.
constexpr const char* kBoxSource = "applications/services/gui/modules/flex_box/flex_box.cpp";
constexpr const char* kLayoutSource = "applications/services/gui/modules/flex_layout/flex_layout.cpp";

// A child of fixed size. The size is set after the widget exists, so it replaces the stretched
// size a flex layout gives a child at its creation.
Widget* block(Widget* parent, int32_t w, int32_t h) {
    Widget* widget = widget_alloc(parent);
    widget_set_width(widget, w);
    widget_set_height(widget, h);
    return widget;
}

TEST(FlexBox, SizesToItsChildrenWithTheGapAlongTheFlow) {
    run_on_board([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        FlexBox* row = flex_box_alloc(root_of(display));
        // The flow has to come first: the spacing and alignment setters both check that the box
        // already has a flex layout.
        flex_box_set_flow(row, FlexBoxFlowRow);
        flex_box_set_spacing(row, 3);
        flex_box_set_align(row, FlexBoxAlignStart, FlexBoxAlignCenter);
        block(flex_box_get_base(row), 4, 2);
        Widget* tall = block(flex_box_get_base(row), 5, 6);
        Widget* low = block(flex_box_get_base(row), 4, 2);

        FlexBox* column = flex_box_alloc(root_of(display));
        widget_set_align(flex_box_get_base(column), AlignTopRight);
        flex_box_set_flow(column, FlexBoxFlowColumn);
        flex_box_set_spacing(column, 1);
        block(flex_box_get_base(column), 4, 2);
        Widget* second = block(flex_box_get_base(column), 6, 2);
        // Positions are worked out during layout, so the coordinates below mean nothing before
        // this refresh.
        display.refresh();

        // Along the row 4 + 3 + 5 + 3 + 4 = 19 pixels, columns 0 to 18; across it the tallest
        // child sets the height of 6.
        EXPECT_EQ(coords_of(flex_box_get_base(row)), (lv_area_t{0, 0, 18, 5}));
        EXPECT_EQ(coords_of(tall).x1, 7);
        // Starts after 4 + 3 + 5 + 3 = 15 columns, and (6 - 2) / 2 leaves two rows above it.
        EXPECT_EQ(coords_of(low), (lv_area_t{15, 2, 18, 3})); // centred across
        // The widest child makes the column 6 wide, so against the right edge of 72 it covers
        // columns 66 to 71; its height is 2 + 1 + 2 = 5.
        EXPECT_EQ(coords_of(flex_box_get_base(column)), (lv_area_t{66, 0, 71, 4}));
        EXPECT_EQ(coords_of(second).y1, 3);
        flex_box_free(row);
        // The screen counts direct children, so with the row gone the column is the one left.
        EXPECT_EQ(lv_obj_get_child_count(display.screen()), 1u);
    });
}

TEST(FlexLayout, StretchesEachNewChildAcrossAPlainFlow) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        FlexLayout* column = flex_layout_alloc(root_of(display), FlexLayoutTypeColumn);
        widget_set_width(flex_layout_get_base(column), 80);
        flex_layout_set_spacing(column, 2);
        // No width is set here: the layout stretches the new child to its own 80 pixels, columns 0
        // to 79.
        Widget* first = widget_alloc(flex_layout_get_base(column));
        widget_set_height(first, 10);
        Widget* second = widget_alloc(flex_layout_get_base(column));
        widget_set_height(second, 10);
        widget_set_width(second, 20); // set after creation: stays
        display.refresh();
        EXPECT_EQ(coords_of(first), (lv_area_t{0, 0, 79, 9}));
        // Its top is the first child's height plus the gap, 10 + 2 = 12.
        EXPECT_EQ(coords_of(second), (lv_area_t{0, 12, 19, 21}));

        flex_layout_free(column);
        FlexLayout* row = flex_layout_alloc(root_of(display), FlexLayoutTypeRow);
        widget_set_height(flex_layout_get_base(row), 30);
        // In a row the stretch goes the other way: the cell sets its width and takes the layout's
        // height of 30, rows 0 to 29.
        Widget* cell = widget_alloc(flex_layout_get_base(row));
        widget_set_width(cell, 10);
        display.refresh();
        EXPECT_EQ(coords_of(cell), (lv_area_t{0, 0, 9, 29}));
    });
}

TEST(FlexLayout, AWrappingFlowLeavesNewChildrenAlone) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        FlexLayout* layout = flex_layout_alloc(root_of(display), FlexLayoutTypeRow);
        // The layout type offers plain rows and columns, so the wrapping flow is set on the
        // toolkit object itself. It must be in place before a child is allocated, since the
        // stretch happens at creation.
        lv_obj_set_flex_flow(reinterpret_cast<lv_obj_t*>(flex_layout_get_base(layout)),
                             LV_FLEX_FLOW_ROW_WRAP);
        Widget* child = widget_alloc(flex_layout_get_base(layout));
        widget_set_width(child, 10);
        // The widget's own default height stays: 100 % of the layout from its class, not from the layout.
        EXPECT_EQ(lv_obj_get_style_height(reinterpret_cast<lv_obj_t*>(child), LV_PART_MAIN), LV_PCT(100));
        // A height chosen by the child itself also stays as it was set.
        Widget* content = widget_alloc(flex_layout_get_base(layout));
        widget_set_size_content(content);
        EXPECT_EQ(lv_obj_get_style_height(reinterpret_cast<lv_obj_t*>(content), LV_PART_MAIN),
                  LV_SIZE_CONTENT);
    });
}

TEST(FlexLayout, GrowIsSetOnlyForItsOwnChildren) {
    run_on_board([] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        FlexLayout* row = flex_layout_alloc(root_of(display), FlexLayoutTypeRow);
        Widget* fixed = block(flex_layout_get_base(row), 20, 10);
        Widget* grown = block(flex_layout_get_base(row), 10, 10);
        // Its parent is the grown block, not the row, which makes it a grandchild of the layout.
        Widget* inner = block(grown, 5, 5);
        flex_layout_set_child_widget_grow(row, grown, 1);
        // Accepted without stopping but without effect: the grow factor stays 0 and the width
        // stays 5, as checked below.
        flex_layout_set_child_widget_grow(row, inner, 1);
        flex_layout_set_align(row, FlexLayoutAlignSpaceBetween, FlexLayoutAlignEnd, FlexLayoutAlignStart);
        display.refresh();
        EXPECT_EQ(coords_of(fixed).x2, 19);
        // The fixed block takes 20 of the 160 columns and the grown one the other 140, which
        // leaves no free space to spread between them. Across, 80 - 10 puts its top at row 70.
        EXPECT_EQ(coords_of(grown), (lv_area_t{20, 70, 159, 79})); // placed at the cross end
        EXPECT_EQ(lv_obj_get_style_flex_grow(reinterpret_cast<lv_obj_t*>(inner), LV_PART_MAIN), 0);
        EXPECT_EQ(lv_obj_get_width(reinterpret_cast<lv_obj_t*>(inner)), 5);
    });
}

// One call that must stop the board: body makes it on the given root, and check is the source text
// of the check expected to fail in file.
struct MisuseCase {
    const char* name;
    std::function<void(Widget* root)> body;
    const char* file;
    const char* check;
};

// Lets the test framework print the case's name instead of the bytes of the struct.
void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.name;
}

class FlexMisuse : public ::testing::TestWithParam<MisuseCase> {};

// Passes when the body does not return and the crash is at the named check; a stop anywhere else
// fails the case. Each case gets a board of its own, so one crash cannot affect the next.
TEST_P(FlexMisuse, StopsAtItsCheck) {
    const MisuseCase& c = GetParam();
    EXPECT_TRUE(vtest::stops_at(
        [&] {
            // The toolkit is set up inside the body because it has to live on the board's kernel
            // task.
            ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
            c.body(root_of(display));
        },
        c.file, c.check));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlexMisuse,
    ::testing::Values(
        MisuseCase{"BoxAlignBeforeFlow",
                   [](Widget* root) {
                       // A new box has no flex layout until its flow is set, and that is what the
                       // check looks for.
                       flex_box_set_align(flex_box_alloc(root), FlexBoxAlignStart, FlexBoxAlignStart);
                   },
                   kBoxSource, "mavo_check(lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX)"},
        MisuseCase{"BoxSpacingBeforeFlow",
                   [](Widget* root) { flex_box_set_spacing(flex_box_alloc(root), 2); }, kBoxSource,
                   "mavo_check(lv_obj_get_style_layout((lv_obj_t*)box"},
        MisuseCase{"BoxFlowOutOfRange",
                   [](Widget* root) { flex_box_set_flow(flex_box_alloc(root), (FlexBoxFlow)2); }, kBoxSource,
                   "mavo_check(flow <= FlexBoxFlowColumn)"},
        MisuseCase{"BoxAlignOutOfRange",
                   [](Widget* root) {
                       FlexBox* box = flex_box_alloc(root);
                       // With the flow set, the layout check passes and the bad value is what
                       // stops the call. The value 3 lies past FlexBoxAlignCenter, the last one
                       // allowed.
                       flex_box_set_flow(box, FlexBoxFlowRow);
                       flex_box_set_align(box, FlexBoxAlignStart, (FlexBoxAlign)3);
                   },
                   kBoxSource, "mavo_check(main <= FlexBoxAlignCenter && cross <= FlexBoxAlignCenter)"},
        MisuseCase{"LayoutTypeOutOfRange", [](Widget* root) { flex_layout_alloc(root, (FlexLayoutType)2); },
                   kLayoutSource, "mavo_check(type <= FlexLayoutTypeColumn)"},
        MisuseCase{"LayoutCrossSpacedOut",
                   [](Widget* root) {
                       // Spreading values belong to the main axis, where the grow test uses one;
                       // across the flow the check allows nothing past FlexLayoutAlignCenter.
                       flex_layout_set_align(flex_layout_alloc(root, FlexLayoutTypeRow), FlexLayoutAlignStart,
                                             FlexLayoutAlignSpaceEvenly, FlexLayoutAlignStart);
                   },
                   kLayoutSource, "mavo_check(cross <= FlexLayoutAlignCenter)"},
        MisuseCase{"LayoutNullChild",
                   [](Widget* root) {
                       // The layout itself is valid, so the missing child is the one thing wrong
                       // with the call.
                       flex_layout_set_child_widget_grow(flex_layout_alloc(root, FlexLayoutTypeRow), nullptr,
                                                         1);
                   },
                   kLayoutSource, "mavo_check(child)"}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });

} // namespace

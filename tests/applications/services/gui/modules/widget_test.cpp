// The widget base: placement setters as the layout applies them, input handed down the tree, the style hook
// per display, and misuse being fatal.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "applications/services/gui/modules/widget/widget.h"
#include "tests/applications/services/gui/modules/board_run.h"
#include "tests/applications/services/gui/modules/widget_screen.h"

namespace {

using vtest::coords_of;
using vtest::root_of;
using vtest::run_on_board;
using vtest::ToolkitDisplay;

constexpr const char* kWidgetSource = "applications/services/gui/modules/widget/widget.cpp";

TEST(Widget, FillsItsParentAndSpacingsGoLeftRightTopBottom) {
    run_on_board([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        Widget* outer = widget_alloc(root_of(display));
        display.refresh();
        EXPECT_EQ(coords_of(outer), (lv_area_t{0, 0, 71, 15}));
        widget_set_padding(outer, 1, 2, 3, 4);
        Widget* inner = widget_alloc(outer);
        widget_set_margin(inner, 0, 0, 0, 0);
        display.refresh();
        // 100 % of the parent's content box.
        EXPECT_EQ(coords_of(inner), (lv_area_t{1, 3, 69, 11}));

        Widget* corner = widget_alloc(root_of(display));
        widget_set_width(corner, 10);
        widget_set_height(corner, 6);
        widget_set_align(corner, AlignBottomRight);
        display.refresh();
        EXPECT_EQ(coords_of(corner), (lv_area_t{62, 10, 71, 15}));
        widget_free(outer);
        EXPECT_EQ(lv_obj_get_child_count(display.screen()), 1u);
    });
}

TEST(Widget, MarginsMoveAChildInAFlexRow) {
    run_on_board([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        Widget* row = widget_alloc(root_of(display));
        lv_obj_set_flex_flow(reinterpret_cast<lv_obj_t*>(row), LV_FLEX_FLOW_ROW);
        Widget* first = widget_alloc(row);
        widget_set_width(first, 5);
        widget_set_margin(first, 2, 3, 0, 0);
        Widget* second = widget_alloc(row);
        widget_set_width(second, 5);
        // Placed by its own position, not by the row.
        Widget* loose = widget_alloc(row);
        widget_set_size_content(loose);
        widget_set_ignore_layout(loose, true);
        widget_set_align(loose, AlignRightMid);
        display.refresh();
        EXPECT_EQ(coords_of(first).x1, 2);
        EXPECT_EQ(coords_of(second).x1, 10);
        EXPECT_EQ(coords_of(loose).x2, 71);
        widget_set_ignore_layout(loose, false);
        display.refresh();
        EXPECT_EQ(coords_of(loose).x1, 15);
    });
}

// A class of the test's own that takes the keys its instances are told to and notes every event it saw.
struct Seen {
    std::vector<std::string> lines;
};
Seen* g_seen;

std::string name_of(Widget* widget) {
    return static_cast<const char*>(lv_obj_get_user_data(reinterpret_cast<lv_obj_t*>(widget)));
}

bool probe_input(Widget* widget, const InputEvent* event) {
    std::string name = name_of(widget);
    g_seen->lines.push_back(name + ":" + std::to_string(event->key));
    return name.find('*') != std::string::npos; // names with a star consume
}

void probe_style_front(Widget* widget) {
    g_seen->lines.push_back("front " + name_of(widget));
}
void probe_style_back(Widget* widget) {
    g_seen->lines.push_back("back " + name_of(widget));
}

const WidgetClassData kProbeData = {probe_input, {probe_style_front, probe_style_back}, nullptr};
const lv_obj_class_t kProbeClass = {
    &widget_class,        nullptr, nullptr, nullptr, const_cast<WidgetClassData*>(&kProbeData), "probe", 0, 0,
    sizeof(lv_obj_t) + 8, 0};
// Derives from the probe but has no class data of its own: it handles no keys and has no style itself.
const lv_obj_class_t kPlainChildClass = {
    &kProbeClass, nullptr, nullptr, nullptr, nullptr, "plain", 0, 0, sizeof(lv_obj_t) + 8, 0};

Widget* make(const lv_obj_class_t* cls, Widget* parent, const char* name) {
    lv_obj_t* obj = lv_obj_class_create_obj(cls, reinterpret_cast<lv_obj_t*>(parent));
    lv_obj_class_init_obj(obj);
    lv_obj_set_user_data(obj, const_cast<char*>(name));
    return reinterpret_cast<Widget*>(obj);
}

using Lines = std::vector<std::string>;

// A screen whose probes note what they see, for one test body.
struct Probed {
    Probed() { g_seen = &seen; }
    ~Probed() { g_seen = nullptr; }
    Seen seen;
    ToolkitDisplay display{72, 16, LV_COLOR_FORMAT_RGB888};
};

// A tree under the screen, the event given to its top, and what came of it.
struct InputCase {
    const char* name;
    std::function<Widget*(Widget* root)> build; // returns the widget the event goes to
    InputEvent event;
    bool consumed;
    Lines seen;
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class WidgetInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(WidgetInput, VisitsTheTreeInOrder) {
    const InputCase& c = GetParam();
    run_on_board([&] {
        Probed probed;
        Widget* top = c.build(root_of(probed.display));
        EXPECT_EQ(widget_input(top, &c.event), c.consumed);
        EXPECT_EQ(probed.seen.lines, c.seen);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Trees, WidgetInput,
    ::testing::Values(
        // Every child gets the event, also after one consumed it; objects that are not widgets are skipped.
        InputCase{"AllChildrenAfterOneConsumed",
                  [](Widget* root) {
                      Widget* top = make(&kProbeClass, root, "top");
                      make(&kProbeClass, top, "a*");
                      Widget* b = make(&kProbeClass, top, "b");
                      make(&kProbeClass, b, "b1");
                      lv_obj_create(reinterpret_cast<lv_obj_t*>(top));
                      make(&kProbeClass, top, "c");
                      return top;
                  },
                  {InputKeyOk, InputTypeShort, 0, 1},
                  true,
                  {"top:4", "a*:4", "b:4", "b1:4", "c:4"}},
        InputCase{"AConsumingClassStopsBeforeItsChildren",
                  [](Widget* root) {
                      Widget* top = make(&kProbeClass, root, "top*");
                      make(&kProbeClass, top, "child");
                      return top;
                  },
                  {InputKeyUp, InputTypeShort, 0, 1},
                  true,
                  {"top*:0"}},
        InputCase{"AHiddenWidgetAndItsChildrenGetNothing",
                  [](Widget* root) {
                      Widget* top = make(&kProbeClass, root, "top");
                      Widget* hidden = make(&kProbeClass, top, "hidden*");
                      make(&kProbeClass, hidden, "under*");
                      lv_obj_add_flag(reinterpret_cast<lv_obj_t*>(hidden), LV_OBJ_FLAG_HIDDEN);
                      return top;
                  },
                  {InputKeyDown, InputTypePress, 0, 1},
                  false,
                  {"top:1"}},
        // Only the widget's own class counts: a derived class without data handles no keys, and a plain
        // widget passes the event on.
        InputCase{"OnlyTheOwnClassHandlesKeys",
                  [](Widget* root) {
                      Widget* plain = widget_alloc(root);
                      Widget* derived = make(&kPlainChildClass, plain, "derived*");
                      make(&kProbeClass, derived, "leaf");
                      return plain;
                  },
                  {InputKeyBack, InputTypeLong, 0, 1},
                  false,
                  {"leaf:5"}}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// A derived class without data of its own has no style; the probe's style is that of the display asked for.
TEST(WidgetStyle, TheCallbackOfThatDisplayRuns) {
    run_on_board([] {
        Probed probed;
        Widget* probe = make(&kProbeClass, root_of(probed.display), "p");
        Widget* derived = make(&kPlainChildClass, probe, "derived");
        widget_style(derived, GuiDisplayIdBack);
        widget_style(widget_alloc(root_of(probed.display)), GuiDisplayIdFront);
        widget_style(probe, GuiDisplayIdBack);
        widget_style(probe, GuiDisplayIdFront);
        EXPECT_EQ(probed.seen.lines, (Lines{"back p", "front p"}));
    });
}

TEST(WidgetMisuse, AlignMaxIsFatal) {
    EXPECT_TRUE(vtest::stops_at(
        [] {
            ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
            widget_set_align(widget_alloc(root_of(display)), AlignMax);
        },
        kWidgetSource, "mavo_check(align <= AlignCenter)"));
}

TEST(WidgetMisuse, ANullParentIsFatal) {
    EXPECT_TRUE(vtest::stops_at([] { widget_alloc(nullptr); }, kWidgetSource, "mavo_check(parent)"));
}

} // namespace

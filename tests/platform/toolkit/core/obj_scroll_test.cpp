/*
 * Scrolls a small box with taller content and checks the offsets, the content's coordinates and
 * the events sent. The fixture lays the box out once, so each test starts unscrolled with known
 * geometry. Animations are off, which makes a scroll take full effect before the call returns.
 */
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vtest::coords_of;
using vtest::ToolkitDisplay;

// A 20 x 10 box holding 30 pixels of content (a margin of 2 below it): 22 pixels to scroll.
class ObjScroll : public ::testing::Test {
  protected:
    void SetUp() override {
        box = lv_obj_create(toolkit.screen());
        lv_obj_set_size(box, 20, 10);
        content = lv_obj_create(box);
        lv_obj_set_size(content, 20, 30);
        lv_obj_set_style_margin_bottom(content, 2, LV_PART_MAIN);
        lv_obj_update_layout(box);
    }
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lv_obj_t* box;
    lv_obj_t* content;
};

TEST_F(ObjScroll, BoundedScrollingStopsAtTheContentsEnds) {
    EXPECT_EQ(lv_obj_get_scroll_top(box), 0);
    EXPECT_EQ(lv_obj_get_scroll_bottom(box), 22);

    // A negative distance moves the content up. Of the 50 pixels asked for only the 22 available
    // are used.
    lv_obj_scroll_by_bounded(box, 0, -50, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_top(box), 22);
    EXPECT_EQ(lv_obj_get_scroll_bottom(box), 0);
    EXPECT_EQ(coords_of(content).y1, -22);

    // Goes from 22 to 17, then the 50 is cut to the 17 that are left.
    lv_obj_scroll_by_bounded(box, 0, 5, LV_ANIM_OFF);
    lv_obj_scroll_by_bounded(box, 0, 50, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_top(box), 0);
    EXPECT_EQ(coords_of(content).y1, 0);
}

// Scrolled content stays where it was scrolled when the layout runs again.
TEST_F(ObjScroll, TheLayoutKeepsTheScrollOffset) {
    lv_obj_scroll_by(box, 0, -7, LV_ANIM_OFF);
    // Changing the height gives the layout something to do; the run must not put the content back
    // at 0.
    lv_obj_set_height(content, 31);
    lv_obj_update_layout(box);
    EXPECT_EQ(coords_of(content).y1, -7);
}

TEST_F(ObjScroll, ScrollingIsAnnounced) {
    static std::vector<lv_event_code_t> codes;
    codes.clear();
    // Listening to all events makes the comparison also fail on an extra or repeated one.
    lv_obj_add_event_cb(
        box, [](lv_event_t* e) { codes.push_back(lv_event_get_code(e)); }, LV_EVENT_ALL, nullptr);
    lv_obj_scroll_by(box, 0, -3, LV_ANIM_OFF);
    EXPECT_EQ(codes,
              (std::vector<lv_event_code_t>{LV_EVENT_SCROLL_BEGIN, LV_EVENT_SCROLL, LV_EVENT_SCROLL_END}));
}

} // namespace

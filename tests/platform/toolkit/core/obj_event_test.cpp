/*
 * Checks which events LVGL objects raise when they are created, resized or restyled, and how
 * sending an event copes with callbacks that remove themselves or delete the object. The fixture
 * gives each test its own display and screen. Callbacks are plain C function pointers, so they
 * report through the user data pointer or through static variables, and they must be registered
 * before the action under test.
 */
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vtest::ToolkitDisplay;

class ObjEvent : public ::testing::Test {
  protected:
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

// Both vectors grow together, so the same index describes the same event.
struct Seen {
    std::vector<lv_event_code_t> codes;
    std::vector<void*> params;
};

// Must be registered with a Seen as user data, and that Seen has to outlive the events.
void record(lv_event_t* e) {
    auto* seen = (Seen*)lv_event_get_user_data(e);
    seen->codes.push_back(lv_event_get_code(e));
    seen->params.push_back(lv_event_get_param(e));
}

// The display hears of both objects in order of creation, the parent only of its own child.
TEST_F(ObjEvent, CreationIsReportedToTheDisplayAndToTheParent) {
    Seen display_seen;
    Seen parent_seen;
    lv_display_add_event_cb(toolkit.display(), record, LV_EVENT_CREATE, &display_seen);
    lv_obj_t* parent = lv_obj_create(toolkit.screen());
    lv_obj_add_event_cb(parent, record, LV_EVENT_CHILD_CREATED, &parent_seen);
    lv_obj_t* child = lv_obj_create(parent);

    EXPECT_EQ(display_seen.params, (std::vector<void*>{parent, child}));
    EXPECT_EQ(parent_seen.params, (std::vector<void*>{child}));
}

TEST_F(ObjEvent, SizeChangedCarriesTheOldArea) {
    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    lv_obj_set_size(obj, 10, 5);
    // Settles the first size before the callback is added, so that only the change from 10 to 20
    // is recorded.
    lv_obj_update_layout(obj);
    // Static because a lambda used as a C callback cannot capture.
    static lv_area_t old_area;
    lv_obj_add_event_cb(
        obj, [](lv_event_t* e) { old_area = *(lv_area_t*)lv_event_get_param(e); }, LV_EVENT_SIZE_CHANGED,
        nullptr);
    lv_obj_set_width(obj, 20);
    lv_obj_update_layout(obj);
    // Area coordinates include both ends, so the width is x2 - x1 + 1.
    EXPECT_EQ(old_area.x2 - old_area.x1 + 1, 10);
    EXPECT_EQ(lv_obj_get_width(obj), 20);
}

TEST_F(ObjEvent, StyleChangedReachesTheObject) {
    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    Seen seen;
    lv_obj_add_event_cb(obj, record, LV_EVENT_STYLE_CHANGED, &seen);
    lv_obj_set_style_anim_duration(obj, 490, LV_PART_MAIN);
    EXPECT_EQ(seen.codes.size(), 1u);
}

// A callback may remove itself while the event runs; the one after it still runs, and it never runs
// again.
struct Counts {
    // Filled in when registration returns, before the first event is sent; the callback needs it
    // to remove itself.
    lv_event_dsc_t* self = nullptr;
    int once = 0;
    int always = 0;
};

TEST_F(ObjEvent, ACallbackRemovingItselfLeavesTheOthers) {
    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    Counts counts;
    counts.self = lv_obj_add_event_cb(
        obj,
        [](lv_event_t* e) {
            auto* c = (Counts*)lv_event_get_user_data(e);
            c->once++;
            lv_obj_remove_event_dsc(lv_event_get_current_target_obj(e), c->self);
        },
        LV_EVENT_LAYOUT_CHANGED, &counts);
    lv_obj_add_event_cb(
        obj, [](lv_event_t* e) { ((Counts*)lv_event_get_user_data(e))->always++; }, LV_EVENT_LAYOUT_CHANGED,
        &counts);

    // The first event runs both callbacks, the second only the one that stayed.
    lv_obj_send_event(obj, LV_EVENT_LAYOUT_CHANGED, nullptr);
    lv_obj_send_event(obj, LV_EVENT_LAYOUT_CHANGED, nullptr);

    EXPECT_EQ(counts.once, 1);
    EXPECT_EQ(counts.always, 2);
}

// An object deleted by its own callback reports it to the sender, and later callbacks do not run on it.
TEST_F(ObjEvent, DeletionInsideACallbackEndsTheEvent) {
    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    static int after;
    // The static keeps its value when the test is repeated in one process, so it is reset here.
    after = 0;
    lv_obj_add_event_cb(
        obj, [](lv_event_t* e) { lv_obj_delete(lv_event_get_target_obj(e)); }, LV_EVENT_SCROLL, nullptr);
    lv_obj_add_event_cb(
        obj, [](lv_event_t*) { after++; }, LV_EVENT_SCROLL, nullptr);

    // After this result the object is gone and the pointer must not be used; the check below asks
    // the screen instead.
    EXPECT_EQ(lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr), LV_RESULT_INVALID);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(lv_obj_get_child_count(toolkit.screen()), 0u);
}

} // namespace

#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using vtest::ToolkitDisplay;

struct Track {
    std::vector<int32_t> values;
    int completed = 0;
};

void exec(void* var, int32_t value) {
    ((Track*)var)->values.push_back(value);
}

lv_anim_t anim_of(Track* track, int32_t from, int32_t to, uint32_t duration) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, track);
    lv_anim_set_exec_cb(&a, exec);
    lv_anim_set_values(&a, from, to);
    lv_anim_set_duration(&a, duration);
    return a;
}

class Anim : public ::testing::Test {
  protected:
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

// Steps come every refresh period; the value follows the path linearly and ends exactly at the end.
TEST_F(Anim, RunsFromStartToEndOverItsDuration) {
    Track track;
    lv_anim_t a = anim_of(&track, 0, 330, 99);
    lv_anim_set_completed_cb(&a, [](lv_anim_t* done) { ((Track*)done->var)->completed++; });
    lv_anim_start(&a);
    toolkit.advance(200);
    EXPECT_EQ(track.values, (std::vector<int32_t>{0, 110, 220, 330}));
    EXPECT_EQ(track.completed, 1);
    EXPECT_EQ(lv_anim_get(&track, exec), nullptr);
}

TEST_F(Anim, WaitsForItsDelayAndRepeats) {
    Track track;
    lv_anim_t a = anim_of(&track, 0, 10, 33);
    lv_anim_set_delay(&a, 66);
    lv_anim_set_repeat_count(&a, 2);
    lv_anim_start(&a);
    toolkit.advance(66);
    EXPECT_EQ(track.values, (std::vector<int32_t>{0, 0})); // applied at start, then waiting at 0
    toolkit.advance(200);
    EXPECT_EQ(track.values.back(), 10);
    EXPECT_EQ(std::count(track.values.begin(), track.values.end(), 10), 2);
}

TEST_F(Anim, EaseOutMovesFastFirst) {
    Track track;
    lv_anim_t a = anim_of(&track, 0, 1000, 330);
    lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
    lv_anim_start(&a);
    toolkit.advance(33);
    EXPECT_GT(track.values.back(), 100 * 2); // a tenth of the time, well over a tenth of the way
    toolkit.advance(400);
    EXPECT_EQ(track.values.back(), 1000);
}

// Starting an animation of the same variable and callback replaces the running one; deleting an object
// stops the animations of it.
TEST_F(Anim, ANewStartReplacesAndObjectDeletionStops) {
    Track track;
    lv_anim_t a = anim_of(&track, 0, 100, 1000);
    lv_anim_start(&a);
    lv_anim_t b = anim_of(&track, 500, 600, 1000);
    lv_anim_start(&b);
    EXPECT_EQ(lv_anim_get(&track, exec)->start_value, 500);

    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    lv_anim_t on_obj;
    lv_anim_init(&on_obj);
    lv_anim_set_var(&on_obj, obj);
    lv_anim_set_exec_cb(&on_obj, [](void* var, int32_t v) { lv_obj_set_x((lv_obj_t*)var, v); });
    lv_anim_start(&on_obj);
    lv_obj_delete(obj);
    EXPECT_EQ(lv_anim_get(obj, nullptr), nullptr);
    toolkit.advance(100); // would touch the deleted object
}

} // namespace

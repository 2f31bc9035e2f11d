// Rendering on the toolkit's own thread, over an OS layer of host threads.
#include "tests/platform/toolkit/core/toolkit_display.h"
#include "tests/platform/toolkit/host_os.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::thread::id drawn_on;

// The toolkit starts one render thread, "swdraw", at high priority with a 4 KiB stack; objects are drawn
// on it while the caller waits, and the frame then goes out from the caller.
TEST(RenderThread, ObjectsAreDrawnOnTheRenderThread) {
    vtest::ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    vtest::HostThread created = vtest::first_host_thread();
    EXPECT_EQ(created.name, "swdraw");
    EXPECT_EQ(created.prio, LV_THREAD_PRIO_HIGH);
    EXPECT_EQ(created.stack_size, 4096u);

    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    lv_obj_set_size(obj, 4, 4);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_add_event_cb(
        obj, [](lv_event_t*) { drawn_on = std::this_thread::get_id(); }, LV_EVENT_DRAW_MAIN, nullptr);
    toolkit.refresh();

    EXPECT_EQ(drawn_on, created.id);
    EXPECT_EQ(toolkit.frames(), 1);
    EXPECT_EQ(toolkit.rgb(3, 3).red, 255);
}

// The timer handler holds the toolkit's global lock (the one lv_lock takes) while timers run, and gives
// it back after; so timer callbacks must not take it again.
TEST(RenderThread, TimersRunUnderTheGlobalLock) {
    vtest::ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    static void* global_lock;
    lv_lock();
    global_lock = vtest::host_mutex_held_once();
    lv_unlock();
    ASSERT_NE(global_lock, nullptr);

    static int held_in_callback;
    held_in_callback = -1;
    lv_timer_create([](lv_timer_t*) { held_in_callback = vtest::host_mutex_holds(global_lock); }, 1, nullptr);
    toolkit.advance(2);
    EXPECT_EQ(held_in_callback, 1);
    EXPECT_EQ(vtest::host_mutex_holds(global_lock), 0);
}

} // namespace

// Rendering on the toolkit's own thread: this program gives the toolkit an OS layer over host threads,
// as the system's layer does over its kernel.
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct CreatedThread {
    std::string name;
    lv_thread_prio_t prio = LV_THREAD_PRIO_LOWEST;
    size_t stack_size = 0;
    std::thread::id id;
};

CreatedThread created;
std::mutex created_mutex;
std::condition_variable created_cv;

// How many times each mutex is held now, to see who holds the toolkit's lock when.
std::mutex holds_mutex;
std::map<void*, int> holds;

int held(void* mutex) {
    std::lock_guard lock(holds_mutex);
    return holds[mutex];
}

struct HostSync {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

} // namespace

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio,
                           void (*callback)(void* user_data), size_t stack_size, void* user_data) {
    thread->callback = callback;
    thread->user_data = user_data;
    std::thread host([=] {
        {
            std::lock_guard lock(created_mutex);
            created = {name, prio, stack_size, std::this_thread::get_id()};
        }
        created_cv.notify_all();
        callback(user_data);
    });
    host.detach();
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t*) {
    return LV_RESULT_INVALID;
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    mutex->mutex = new std::mutex;
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    ((std::mutex*)mutex->mutex)->lock();
    std::lock_guard lock(holds_mutex);
    holds[mutex->mutex]++;
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    {
        std::lock_guard lock(holds_mutex);
        holds[mutex->mutex]--;
    }
    ((std::mutex*)mutex->mutex)->unlock();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    delete (std::mutex*)mutex->mutex;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    sync->waiter = new HostSync;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    auto* s = (HostSync*)sync->waiter;
    std::unique_lock lock(s->mutex);
    s->cv.wait(lock, [s] { return s->signalled; });
    s->signalled = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    auto* s = (HostSync*)sync->waiter;
    {
        std::lock_guard lock(s->mutex);
        s->signalled = true;
    }
    s->cv.notify_one();
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t*) {
    return LV_RESULT_OK;
}

namespace {

std::thread::id drawn_on;

// The toolkit starts one render thread, "swdraw", at high priority with a 4 KiB stack; objects are drawn
// on it while the caller waits, and the frame then goes out from the caller.
TEST(RenderThread, ObjectsAreDrawnOnTheRenderThread) {
    vtest::ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    {
        std::unique_lock lock(created_mutex);
        created_cv.wait(lock, [] { return !created.name.empty(); });
    }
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
    {
        std::lock_guard lock(holds_mutex);
        holds.clear();
    }
    lv_lock();
    {
        std::lock_guard lock(holds_mutex);
        for (auto& [mutex, count] : holds) {
            if (count == 1) {
                global_lock = mutex;
            }
        }
    }
    lv_unlock();
    ASSERT_NE(global_lock, nullptr);

    static int held_in_callback;
    held_in_callback = -1;
    lv_timer_create([](lv_timer_t*) { held_in_callback = held(global_lock); }, 1, nullptr);
    toolkit.advance(2);
    EXPECT_EQ(held_in_callback, 1);
    EXPECT_EQ(held(global_lock), 0);
}

} // namespace

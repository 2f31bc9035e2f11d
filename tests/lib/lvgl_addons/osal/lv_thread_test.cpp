/*
 * Starts threads through the toolkit's thread layer and looks at the MavoThread behind them. In
 * the first test the new thread records its own name, stack and priority through its user data; in
 * the second an event callback records which thread draws during a refresh. Results go into
 * variables outside the run and are compared once it is over. The remaining tests expect the run
 * to end in a crash inside the thread source.
 */
#include "lib/runtime/thread/thread.h"
#include "platform/toolkit/lvgl.h"
#include "tests/lib/lvgl_addons/support/board_display.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using thread_test::run_on_runtime;
using thread_test::run_with_runtime;

constexpr const char* kThreadSource = "lib/lvgl_addons/osal/lv_thread_mavo.cpp";

// What the callback saw of the thread it runs on.
struct Started {
    MavoThread* thread = nullptr;
    void* user_data = nullptr;
    std::string name;
    size_t stack_size = 0;
    uint32_t priority = 0;
};

// Runs on the new thread and writes what it sees of itself into the Started that user_data points
// to, so that object has to outlive the thread's run.
void record_start(void* user_data) {
    Started* started = static_cast<Started*>(user_data);
    started->thread = mavo_thread_get_current();
    started->user_data = user_data;
    // A null handle means the calling task.
    started->name = kernel_task_get_name(nullptr);
    started->stack_size = started->thread->stack_size;
    started->priority = kernel_task_get_priority(kernel_task_get_current());
}

struct PriorityCase {
    lv_thread_prio_t prio;
    MavoThreadPriority expected;
};

// Every toolkit priority becomes its runtime priority; the thread runs the callback with its user data on a
// MavoThread of the given name and stack.
TEST(LvThread, RunsTheCallbackOnAMavoThreadAtTheMatchingPriority) {
    const PriorityCase cases[] = {
        {LV_THREAD_PRIO_LOWEST, MavoThreadPriorityLowest},   {LV_THREAD_PRIO_LOW, MavoThreadPriorityLow},
        {LV_THREAD_PRIO_MID, MavoThreadPriorityNormal},      {LV_THREAD_PRIO_HIGH, MavoThreadPriorityHigh},
        {LV_THREAD_PRIO_HIGHEST, MavoThreadPriorityHighest},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.prio);
        // New for each priority and declared outside the run: a callback that did not run leaves
        // the null and zero defaults, which fail the comparisons below.
        Started started;
        lv_thread_t thread{};
        run_on_runtime([&] {
            // Above the test's task: it runs at once.
            EXPECT_EQ(lv_thread_init(&thread, "tk", c.prio, record_start, 2048, &started), LV_RESULT_OK);
        });
        EXPECT_EQ(started.priority, (uint32_t)c.expected);
        // The handle the toolkit keeps is the same MavoThread the callback found itself on.
        EXPECT_EQ(started.thread, thread.thread);
        EXPECT_EQ(started.user_data, &started);
        EXPECT_EQ(started.name, "tk");
        EXPECT_EQ(started.stack_size, 2048u);
    }
}

// The toolkit's init starts its render thread, "swdraw", with 4096 bytes of stack at the GUI thread's
// priority; a refresh draws there and hands the frame out once it is drawn.
TEST(LvThread, TheToolkitDrawsOnItsRenderThread) {
    // Static because the event callback is a plain function pointer and cannot capture; cleared
    // next, so a repeated test does not see the thread of the last round.
    static MavoThread* drawn_on;
    drawn_on = nullptr;
    std::string name;
    size_t stack_size = 0;
    uint32_t priority = 0;
    int frames = 0;
    uint8_t drawn = 0;
    run_on_runtime([&] {
        vtest::BoardDisplay board_display(16, 8, LV_COLOR_FORMAT_L8);
        lv_obj_t* box = lv_obj_create(board_display.screen());
        lv_obj_set_size(box, 4, 4);
        lv_obj_set_style_bg_color(box, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(box, LV_OPA_COVER, LV_PART_MAIN);
        // The event is sent while the box is being drawn, so the current thread there is the one
        // that draws.
        lv_obj_add_event_cb(
            box, [](lv_event_t*) { drawn_on = mavo_thread_get_current(); }, LV_EVENT_DRAW_MAIN, nullptr);
        board_display.refresh();
        frames = board_display.frames();
        // Pixel (1, 1) lies inside the 4 x 4 box at the screen's origin, so opaque white reads as
        // 255 in L8.
        drawn = board_display.grey(1, 1);
        // Guards the reads below. A failure leaves the lambda but not the test, whose later
        // comparisons then fail on the initial values.
        ASSERT_NE(drawn_on, nullptr);
        name = drawn_on->name;
        stack_size = drawn_on->stack_size;
        // A MavoThread pointer serves as the kernel's task handle too.
        priority = kernel_task_get_priority((KernelTaskHandle)drawn_on);
    });
    EXPECT_EQ(name, "swdraw");
    EXPECT_EQ(stack_size, 4096u);
    EXPECT_EQ(priority, (uint32_t)MavoThreadPriorityHigh);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(drawn, 255);
}

// Does nothing, and may run after all: the delete test starts a valid thread with it, and its
// outcome does not depend on the callback.
void never_called(void*) {}

TEST(LvThread, DeletingAThreadIsFatal) {
    thread_test::RuntimeRun run = run_with_runtime([] {
        lv_thread_t thread{};
        lv_thread_init(&thread, "tk", LV_THREAD_PRIO_LOW, never_called, 1024, nullptr);
        // The thread is a valid one, so the crash comes from deleting as such and not from a
        // missing argument.
        lv_thread_delete(&thread);
    });
    EXPECT_TRUE(
        vtest::crashed_at(run.result, kThreadSource, "mavo_crash(\"MavoOsal: Cannot delete threads\")"));
    EXPECT_NE(run.log.find("MavoOsal: Cannot delete threads"), std::string::npos) << run.log;
}

struct MisuseCase {
    const char* what;
    // A plain function pointer, so a body cannot capture and declares its own thread.
    void (*body)();
    const char* function;
};

TEST(LvThread, MisuseIsFatal) {
    const MisuseCase cases[] = {
        {"no thread", [] { lv_thread_init(nullptr, "tk", LV_THREAD_PRIO_LOW, never_called, 1024, nullptr); },
         "lv_thread_init"},
        {"no callback",
         [] {
             lv_thread_t thread{};
             lv_thread_init(&thread, "tk", LV_THREAD_PRIO_LOW, nullptr, 1024, nullptr);
         },
         "lv_thread_init"},
        {"a priority beyond the highest",
         [] {
             lv_thread_t thread{};
             // One past the last priority is the first value without a runtime counterpart; the
             // cast turns the sum back into the enum.
             lv_thread_init(&thread, "tk", (lv_thread_prio_t)(LV_THREAD_PRIO_HIGHEST + 1), never_called, 1024,
                            nullptr);
         },
         "lv_thread_init"},
        {"deleting no thread", [] { lv_thread_delete(nullptr); }, "lv_thread_delete"},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.what);
        thread_test::RuntimeRun run = run_with_runtime(c.body);
        EXPECT_TRUE(vtest::crashed_in(run.result, kThreadSource, c.function));
    }
}

} // namespace

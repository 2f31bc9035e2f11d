/*
 * Checks the toolkit's signal object with one waiter on the runtime: a signal given early is kept
 * as one flag, and the wait it releases spends it. The timing tests take a start tick, wait, and
 * compare ticks, with a lower helper that signals later where the wait must block. The fatal cases
 * run a body that is expected to crash, then compare where the crash happened with the source of
 * the sync code.
 */
#include "platform/toolkit/lvgl.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"

#include <gtest/gtest.h>

namespace {

using runtime_test::HelperTask;
using runtime_test::now_tick;
using thread_test::run_on_runtime;
using thread_test::run_with_runtime;

// Compared with the file of the crash site, so it has to follow the source when that moves.
constexpr const char* kSyncSource = "lib/lvgl_addons/osal/lv_thread_sync_mavo.cpp";

// A helper below the test's task that signals once the test has waited `after` ticks.
class LateSignal {
  public:
    LateSignal(lv_thread_sync_t* sync, uint32_t after)
        : task_(5, [sync, after] {
              // Being below the test's task, the helper gets to run when that task blocks in its
              // wait, so the delay cannot begin before the start tick was taken.
              mavo_delay_tick(after);
              lv_thread_sync_signal(sync);
          }) {}

  private:
    HelperTask task_;
};

TEST(LvThreadSync, ASignalBeforeTheWaitReleasesItAtOnce) {
    run_on_runtime([] {
        lv_thread_sync_t sync;
        lv_thread_sync_init(&sync);
        lv_thread_sync_signal(&sync);
        uint32_t start = now_tick();
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_EQ(now_tick(), start);
    });
}

// Signals given while nobody waits are kept once: the second wait waits for a new signal.
TEST(LvThreadSync, TwoSignalsBeforeTheWaitReleaseOneWait) {
    run_on_runtime([] {
        lv_thread_sync_t sync;
        lv_thread_sync_init(&sync);
        lv_thread_sync_signal(&sync);
        lv_thread_sync_signal(&sync);
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        // Taken after the first wait and before the helper exists, so the whole delay of 20
        // counts.
        uint32_t start = now_tick();
        LateSignal late(&sync, 20);
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_GE(now_tick() - start, 20u);
    });
}

// A signal to a waiting thread wakes it and is not kept for the next wait as well.
TEST(LvThreadSync, ASignalToAWaiterIsUsedUp) {
    run_on_runtime([] {
        lv_thread_sync_t sync;
        lv_thread_sync_init(&sync);
        uint32_t start = now_tick();
        {
            LateSignal first(&sync, 10);
            EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        }
        EXPECT_GE(now_tick() - start, 10u);
        // Both fields must be back to idle: a flag left set would release the next wait at once,
        // and a waiter left behind would trip the check for a second waiter.
        EXPECT_FALSE(sync.signalled);
        EXPECT_EQ(sync.waiter, nullptr);
        start = now_tick();
        LateSignal second(&sync, 30);
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_GE(now_tick() - start, 30u);
    });
}

TEST(LvThreadSync, ASecondWaiterIsFatal) {
    thread_test::RuntimeRun run = run_with_runtime([] {
        // Static, so that the helper's lambda can use it without a capture.
        static lv_thread_sync_t sync;
        lv_thread_sync_init(&sync);
        // Priority 12 is above the test's task, so this helper is already the registered waiter
        // when the next line waits as the second.
        HelperTask first(12, [] { lv_thread_sync_wait(&sync); });
        lv_thread_sync_wait(&sync);
    });
    EXPECT_TRUE(vtest::crashed_at(run.result, kSyncSource, "mavo_check(sync->waiter == nullptr)"));
}

struct NullCase {
    lv_result_t (*call)(lv_thread_sync_t*);
    const char* function;
};

TEST(LvThreadSync, NoSyncIsFatal) {
    const NullCase cases[] = {
        {lv_thread_sync_init, "lv_thread_sync_init"},
        {lv_thread_sync_wait, "lv_thread_sync_wait"},
        {lv_thread_sync_signal, "lv_thread_sync_signal"},
        {lv_thread_sync_delete, "lv_thread_sync_delete"},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.function);
        // A crash ends the run, so each function gets a new one.
        thread_test::RuntimeRun run = run_with_runtime([&] { c.call(nullptr); });
        EXPECT_TRUE(vtest::crashed_in(run.result, kSyncSource, c.function));
    }
}

} // namespace

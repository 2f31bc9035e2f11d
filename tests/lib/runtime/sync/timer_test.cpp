/*
 * Checks when software timers fire and on which task. The callback notes the tick and the task of
 * each expiry in a record owned by the test body, which sleeps long enough for late or extra
 * expiries to show and then compares the ticks with the start. Misuse must crash the run.
 */
#include <cstring>
#include <vector>

#include "lib/runtime/sync/sync.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::in_interrupt;
using runtime_test::now_tick;
using runtime_test::run_test;

// Lives on the test body's stack, so its timer must have fired for the last time or been stopped
// before the body ends.
struct Expiries {
    std::vector<uint32_t> ticks;
    bool on_timer_task = true;
};

void record_expiry(void* context) {
    auto* expiries = static_cast<Expiries*>(context);
    expiries->ticks.push_back(now_tick());
    // The flag is combined with AND, so one expiry on a wrong task clears it for good. A null
    // handle asks for the calling task's name.
    expiries->on_timer_task &= std::strcmp(kernel_task_get_name(nullptr), KERNEL_TIMER_TASK_NAME) == 0;
}

TEST(Timer, OneShotFiresOnceOnTheTimerTask) {
    run_test([](vtest::VirtualBoard&) {
        Expiries expiries;
        MavoTimer* timer = mavo_timer_alloc(record_expiry, MavoTimerTypeOnce, &expiries);
        kernel_task_delay(20);
        EXPECT_TRUE(expiries.ticks.empty()); // not started by its allocation
        uint32_t start = now_tick();
        EXPECT_EQ(mavo_timer_start(timer, 10), MavoStatusOk);
        kernel_task_delay(50);
        // An assertion that leaves the body, because the next line reads the first element.
        ASSERT_EQ(expiries.ticks.size(), 1u);
        EXPECT_EQ(expiries.ticks[0] - start, 10u);
        EXPECT_TRUE(expiries.on_timer_task);
    });
}

TEST(Timer, PeriodicFiresEveryPeriodUntilStopped) {
    run_test([](vtest::VirtualBoard&) {
        Expiries expiries;
        MavoTimer* timer = mavo_timer_alloc(record_expiry, MavoTimerTypePeriodic, &expiries);
        uint32_t start = now_tick();
        EXPECT_EQ(mavo_timer_start(timer, 10), MavoStatusOk);
        // 35 ticks cover the expiries at 10, 20 and 30, and the stop comes before the one at 40.
        kernel_task_delay(35);
        EXPECT_EQ(mavo_timer_stop(timer), MavoStatusOk);
        kernel_task_delay(50);
        ASSERT_EQ(expiries.ticks.size(), 3u);
        for (size_t i = 0; i < 3; i++)
            EXPECT_EQ(expiries.ticks[i] - start, 10 * (i + 1));
    });
}

TEST(Timer, StartOnARunningTimerRestartsItWithTheNewPeriod) {
    run_test([](vtest::VirtualBoard&) {
        Expiries expiries;
        MavoTimer* timer = mavo_timer_alloc(record_expiry, MavoTimerTypeOnce, &expiries);
        EXPECT_EQ(mavo_timer_start(timer, 10), MavoStatusOk);
        // The first period is half over. Without the restart the timer would fire 5 ticks from
        // here, but the single expiry must come 20 ticks after the second start.
        kernel_task_delay(5);
        uint32_t restart = now_tick();
        EXPECT_EQ(mavo_timer_start(timer, 20), MavoStatusOk);
        kernel_task_delay(40);
        ASSERT_EQ(expiries.ticks.size(), 1u);
        EXPECT_EQ(expiries.ticks[0] - restart, 20u);
    });
}

TEST(Timer, MisuseIsFatal) {
    expect_fatal([](vtest::VirtualBoard&) { mavo_timer_alloc(nullptr, MavoTimerTypeOnce, nullptr); });
    expect_fatal([](vtest::VirtualBoard&) {
        // The wait-forever value is not accepted as a period. The null context does no harm, as
        // the callback never runs.
        mavo_timer_start(mavo_timer_alloc(record_expiry, MavoTimerTypeOnce, nullptr), MavoWaitForever);
    });
    expect_fatal([](vtest::VirtualBoard&) {
        in_interrupt([] { mavo_timer_alloc(record_expiry, MavoTimerTypeOnce, nullptr); });
    });
}

} // namespace

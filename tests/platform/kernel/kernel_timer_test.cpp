// Software timers on the timer task: one-shot, auto-reload, restart, period change, stop.
#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using Timer = KernelTest;

// Records the tick of every expiry, relative to the tick the test noted as its start.
struct Expiries {
    std::vector<uint32_t> at;
    uint32_t start = 0;
};

void record(KernelTimerHandle timer) {
    auto* expiries = static_cast<Expiries*>(kernel_timer_get_id(timer));
    expiries->at.push_back(kernel_get_tick_count() - expiries->start);
}

using Ticks = std::vector<uint32_t>;

TEST_F(Timer, OneShotFiresOnceAfterItsPeriod) {
    run([&] {
        Expiries expiries;
        KernelTimerStatic storage;
        KernelTimerHandle timer = kernel_timer_create_static("once", 20, false, &expiries, record, &storage);
        expiries.start = kernel_get_tick_count();
        EXPECT_TRUE(kernel_timer_start(timer, 0));
        kernel_task_delay(1);
        EXPECT_TRUE(kernel_timer_is_active(timer));
        kernel_task_delay(100);
        EXPECT_EQ(expiries.at, (Ticks{20}));
        EXPECT_FALSE(kernel_timer_is_active(timer));
    });
}

TEST_F(Timer, AutoReloadKeepsItsPhaseUntilStopped) {
    run([&] {
        Expiries expiries;
        KernelTimerStatic storage;
        KernelTimerHandle timer =
            kernel_timer_create_static("periodic", 10, true, &expiries, record, &storage);
        expiries.start = kernel_get_tick_count();
        kernel_timer_start(timer, 0);
        kernel_task_delay(45);
        kernel_timer_stop(timer, 0);
        kernel_task_delay(50);
        EXPECT_EQ(expiries.at, (Ticks{10, 20, 30, 40}));
        EXPECT_FALSE(kernel_timer_is_active(timer));
    });
}

TEST_F(Timer, StartOnARunningTimerRestartsIt) {
    run([&] {
        Expiries expiries;
        KernelTimerStatic storage;
        KernelTimerHandle timer =
            kernel_timer_create_static("restart", 20, false, &expiries, record, &storage);
        expiries.start = kernel_get_tick_count();
        kernel_timer_start(timer, 0);
        kernel_task_delay(15);
        kernel_timer_start(timer, 0); // counts from tick 15 again
        kernel_task_delay(100);
        EXPECT_EQ(expiries.at, (Ticks{35}));
    });
}

TEST_F(Timer, ChangePeriodStartsWithTheNewPeriod) {
    run([&] {
        Expiries expiries;
        KernelTimerStatic storage;
        KernelTimerHandle timer = kernel_timer_create_static("change", 50, true, &expiries, record, &storage);
        expiries.start = kernel_get_tick_count();
        EXPECT_TRUE(kernel_timer_change_period(timer, 7, 0)); // not running before: now it is
        kernel_task_delay(22);
        kernel_timer_delete(timer, 0);
        kernel_task_delay(30);
        EXPECT_EQ(expiries.at, (Ticks{7, 14, 21}));
    });
}

TEST_F(Timer, TimersWithTheSameExpiryFireInStartOrder) {
    run([&] {
        std::vector<std::string> order;
        auto note_name = [](KernelTimerHandle t) {
            static_cast<std::vector<std::string>*>(kernel_timer_get_id(t))->push_back(t->name);
        };
        KernelTimerStatic a, b, c;
        kernel_timer_start(kernel_timer_create_static("b", 5, false, &order, note_name, &b), 0);
        kernel_timer_start(kernel_timer_create_static("a", 5, false, &order, note_name, &a), 0);
        kernel_timer_start(kernel_timer_create_static("c", 3, false, &order, note_name, &c), 0);
        kernel_task_delay(10);
        EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
    });
}

TEST_F(Timer, CallbackMayRestartItsOwnTimer) {
    run([&] {
        Expiries expiries;
        KernelTimerStatic storage;
        KernelTimerHandle timer = kernel_timer_create_static(
            "again", 4, false, &expiries,
            [](KernelTimerHandle t) {
                record(t);
                if (static_cast<Expiries*>(kernel_timer_get_id(t))->at.size() < 3)
                    kernel_timer_start(t, 0);
            },
            &storage);
        expiries.start = kernel_get_tick_count();
        kernel_timer_start(timer, 0);
        kernel_task_delay(30);
        EXPECT_EQ(expiries.at, (Ticks{4, 8, 12}));
    });
}

} // namespace
} // namespace ktest

// Task notifications on each of the three indices: actions, clear masks, time-outs and interrupts.
#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using Notify = KernelTest;

constexpr unsigned kIrq = 40;
// An interrupt handler takes no arguments, so a test sets the target task and index here before
// raising the interrupt and reads the woken flag afterwards.
KernelTaskHandle g_isr_target;
uint32_t g_isr_index;
bool g_isr_woken;

void notify_isr() {
    // Cleared on each entry, so that the flag speaks for this interrupt alone and not for an
    // earlier one.
    g_isr_woken = false;
    kernel_task_notify_from_isr(g_isr_target, g_isr_index, 0x10, KernelNotifySetBits, nullptr, &g_isr_woken);
    // The switch happens as the interrupt returns, so a woken task that is more urgent runs before
    // the interrupted one continues.
    kernel_yield_from_isr(g_isr_woken);
}

// Runs each TEST_P body once per notification index, with the index as the parameter.
class NotifyOnIndex : public KernelTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NotifyOnIndex, WaitSeesSetBitsAndClearsTheExitMask) {
    uint32_t index = GetParam();
    run([&] {
        KernelTaskHandle self = kernel_task_get_current();
        uint32_t got = 0;
        // At 5 the setter runs only while the test task is blocked. Its first notify wakes the
        // test task, which preempts it, so the second notify waits until the test task delays.
        spawn("setter", 5, [&] {
            kernel_task_notify(self, index, 0x3, KernelNotifySetBits, nullptr);
            kernel_task_notify(self, index, 0x4, KernelNotifySetBits, nullptr);
        });
        // Entry clears bit 8 (left from before); exit clears only bit 0.
        kernel_task_notify(self, index, 0x100, KernelNotifySetValueWithOverwrite, nullptr);
        // Drops the pending state but leaves 0x100 in the value. With the notification still
        // pending, the wait below would return at once instead of blocking for the setter.
        kernel_task_notify_state_clear(nullptr, index);
        EXPECT_TRUE(kernel_task_notify_wait(index, 0x100, 0x1, &got, 100));
        EXPECT_EQ(got, 0x3u); // woken by the first notification
        // The exit mask 0x1 has turned 0x3 into 0x2. The delay lets the setter add 0x4, so the
        // next wait finds 0x6 already pending and, with all bits in its exit mask, leaves 0.
        kernel_task_delay(1);
        EXPECT_TRUE(kernel_task_notify_wait(index, 0, 0xFFFFFFFF, &got, 0));
        EXPECT_EQ(got, 0x6u);
        EXPECT_FALSE(kernel_task_notify_wait(index, 0, 0, &got, 0));
        EXPECT_EQ(got, 0u);
    });
}

TEST_P(NotifyOnIndex, IndicesAreIndependent) {
    uint32_t index = GetParam();
    run([&] {
        KernelTaskHandle self = kernel_task_get_current();
        kernel_task_notify(self, index, 7, KernelNotifySetValueWithOverwrite, nullptr);
        // A notification on one index must not satisfy a wait on another. The zero time-out makes
        // each of these waits answer at once.
        for (uint32_t other = 0; other < KERNEL_NOTIFY_INDICES; ++other) {
            if (other != index) {
                EXPECT_FALSE(kernel_task_notify_wait(other, 0, 0, nullptr, 0)) << "index " << other;
            }
        }
        uint32_t got = 0;
        EXPECT_TRUE(kernel_task_notify_wait(index, 0, 0, &got, 0));
        EXPECT_EQ(got, 7u);
    });
}

TEST_P(NotifyOnIndex, TakeCountsIncrements) {
    uint32_t index = GetParam();
    run([&] {
        KernelTaskHandle self = kernel_task_get_current();
        for (int i = 0; i < 3; ++i)
            kernel_task_notify(self, index, 0, KernelNotifyIncrement, nullptr);
        // A take returns the value from before it changes it. With false it takes one off (3, then
        // 2), with true it sets the value to zero (1, then 0), and at zero with no wait it returns
        // 0.
        EXPECT_EQ(kernel_task_notify_take(index, false, 0), 3u);
        EXPECT_EQ(kernel_task_notify_take(index, false, 0), 2u);
        EXPECT_EQ(kernel_task_notify_take(index, true, 0), 1u);
        EXPECT_EQ(kernel_task_notify_take(index, true, 0), 0u);
    });
}

TEST_P(NotifyOnIndex, InterruptNotifyWakesTheWaiterAndSaysSo) {
    g_isr_index = GetParam();
    board_.install_irq(kIrq, notify_isr);
    run([&] {
        g_isr_target = kernel_task_get_current();
        bool woken_seen = true;
        // The raiser gets the processor once the test task blocks in its wait. The interrupt then
        // wakes the test task, which notes "waiter woken" before interrupt() returns in the
        // raiser.
        spawn("raiser", 5, [&] {
            interrupt(kIrq); // the waiter is more urgent than this task
            woken_seen = g_isr_woken;
            note("raiser after interrupt");
        });
        uint32_t got = 0;
        EXPECT_TRUE(kernel_task_notify_wait(g_isr_index, 0, 0, &got, KERNEL_WAIT_FOREVER));
        note("waiter woken");
        EXPECT_EQ(got, 0x10u);
        // Lets the raiser finish, so that woken_seen and its note are set before they are checked.
        kernel_task_delay(1);
        EXPECT_TRUE(woken_seen);

        // Interrupting a task more urgent than the target: nothing to switch to.
        g_isr_target = spawn("sleeper", 5, [] { kernel_task_notify_wait(g_isr_index, 0, 0, nullptr, 50); });
        kernel_task_delay(1); // let it start waiting
        // The sleeper at 5 becomes ready but does not outrank the interrupted test task at 10, so
        // the handler must report that no switch is needed.
        interrupt(kIrq);
        EXPECT_FALSE(g_isr_woken);
    });
    EXPECT_EQ(events_, (std::vector<std::string>{"waiter woken", "raiser after interrupt"}));
}

INSTANTIATE_TEST_SUITE_P(AllIndices, NotifyOnIndex, ::testing::Values(0u, 1u, 2u));

TEST_F(Notify, WaitTimesOutAfterItsTicks) {
    run([&] {
        uint32_t start = kernel_get_tick_count();
        EXPECT_FALSE(kernel_task_notify_wait(1, 0, 0, nullptr, 25));
        EXPECT_EQ(kernel_get_tick_count() - start, 25u);
        EXPECT_EQ(kernel_task_notify_take(2, true, 10), 0u);
        // Both time-outs are measured from the same start: 25 ticks for the wait plus 10 for the
        // take.
        EXPECT_EQ(kernel_get_tick_count() - start, 35u);
    });
}

TEST_F(Notify, OverwriteAndNoOverwrite) {
    run([&] {
        KernelTaskHandle self = kernel_task_get_current();
        uint32_t previous = 0;
        EXPECT_TRUE(kernel_task_notify(self, 1, 5, KernelNotifySetValueWithoutOverwrite, nullptr));
        // Refused because the 5 has not been read yet. The old value is reported through the last
        // argument even so, and it stays in place, as the next notify shows by reporting 5 again.
        EXPECT_FALSE(kernel_task_notify(self, 1, 6, KernelNotifySetValueWithoutOverwrite, &previous));
        EXPECT_EQ(previous, 5u);
        EXPECT_TRUE(kernel_task_notify(self, 1, 9, KernelNotifySetValueWithOverwrite, &previous));
        EXPECT_EQ(previous, 5u);
        uint32_t got = 0;
        EXPECT_TRUE(kernel_task_notify_wait(1, 0, 0, &got, 0));
        EXPECT_EQ(got, 9u);
        // Read: a value without overwrite is accepted again.
        EXPECT_TRUE(kernel_task_notify(self, 1, 6, KernelNotifySetValueWithoutOverwrite, nullptr));
    });
}

TEST_F(Notify, StateClearDropsAPendingNotification) {
    run([&] {
        KernelTaskHandle self = kernel_task_get_current();
        // The return value tells whether a notification was pending: false here, true after the
        // notify below.
        EXPECT_FALSE(kernel_task_notify_state_clear(nullptr, 0));
        // Makes the index pending without changing its value, so the clear has only the pending
        // state to drop.
        kernel_task_notify(self, 0, 0, KernelNotifyNoAction, nullptr);
        EXPECT_TRUE(kernel_task_notify_state_clear(nullptr, 0));
        EXPECT_FALSE(kernel_task_notify_wait(0, 0, 0, nullptr, 0));
    });
}

TEST_F(Notify, SuspendedWaiterResumesWithATimeOut) {
    run([&] {
        bool result = true;
        KernelTaskHandle waiter = spawn("waiter", 12, [&] {
            result = kernel_task_notify_wait(1, 0, 0, nullptr, KERNEL_WAIT_FOREVER);
            note("waiter done");
        });
        // The waiter is already blocked in a wait without limit, since at 12 it ran as it was
        // spawned.
        kernel_task_suspend(waiter);
        kernel_task_delay(5);
        EXPECT_TRUE(events_.empty());
        kernel_task_resume(waiter);
        // Resume makes the waiter ready, and being more urgent it finishes before resume returns.
        // Its wait reports false even with KERNEL_WAIT_FOREVER, so callers cannot take a return
        // from such a wait as proof of a notification.
        EXPECT_EQ(events_.size(), 1u);
        EXPECT_FALSE(result);
    });
}

} // namespace
} // namespace ktest

// Event groups: waiting for any or all bits, clearing on exit, time-outs and setting from interrupts.
#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using EventGroup = KernelTest;

// One row of the wait table: what is waited for, what is set, and what must remain.
struct WaitCase {
    const char* name;
    uint32_t wanted;
    bool all;
    bool clear;
    uint32_t set;        // bits set by the other task, in one call
    bool completes;      // the wait ends before its time-out
    uint32_t left_after; // bits of the group after the wait
};

class EventGroupWait : public KernelTest, public ::testing::WithParamInterface<WaitCase> {};

// Each row runs one wait against one set call from another task, and checks the returned bits, the
// elapsed ticks and the bits left in the group.
TEST_P(EventGroupWait, EndsAsTheConditionSays) {
    const WaitCase& c = GetParam();
    run([&] {
        KernelEventGroupStatic storage;
        KernelEventGroupHandle group = kernel_event_group_create_static(&storage);
        spawn("setter", 5, [&] { kernel_event_group_set_bits(group, c.set); });
        uint32_t start = kernel_get_tick_count();
        // The call takes clear before all, the reverse of their order in WaitCase. Both are bool,
        // so a swap would still compile.
        uint32_t bits = kernel_event_group_wait_bits(group, c.wanted, c.clear, c.all, 50);
        EXPECT_EQ(bits, c.set); // the bits at the end, before any clearing
        // A met condition must not cost a tick, and an unmet one must last the full 50.
        EXPECT_EQ(kernel_get_tick_count() - start, c.completes ? 0u : 50u);
        EXPECT_EQ(kernel_event_group_get_bits(group), c.left_after);
    });
}

// In AnyClearsOnlyWanted, 0x6 meets 0x3 through bit 0x2; clearing 0x3 leaves 0x4. In
// AllNeedsEveryBit, 0x1 is not enough, and the time-out clears nothing although clear is set.
INSTANTIATE_TEST_SUITE_P(Cases, EventGroupWait,
                         ::testing::Values(WaitCase{"AnyOfTwo", 0x3, false, false, 0x2, true, 0x2},
                                           WaitCase{"AnyClearsOnlyWanted", 0x3, false, true, 0x6, true, 0x4},
                                           WaitCase{"AllNeedsEveryBit", 0x3, true, true, 0x1, false, 0x1},
                                           WaitCase{"AllWithEveryBit", 0x3, true, true, 0x7, true, 0x4},
                                           WaitCase{"UnrelatedBitsTimeOut", 0x10, false, true, 0x0F, false,
                                                    0x0F},
                                           WaitCase{"HighestBit", 0x800000, false, true, 0x800000, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventGroup, SetAndClearReportTheBits) {
    run([&] {
        KernelEventGroupStatic storage;
        KernelEventGroupHandle group = kernel_event_group_create_static(&storage);
        EXPECT_EQ(kernel_event_group_set_bits(group, 0x5), 0x5u);
        EXPECT_EQ(kernel_event_group_set_bits(group, 0x2), 0x7u);
        EXPECT_EQ(kernel_event_group_clear_bits(group, 0x3), 0x7u); // before clearing
        EXPECT_EQ(kernel_event_group_get_bits(group), 0x4u);
        // Already met: returns at once, clearing what it waited for.
        EXPECT_EQ(kernel_event_group_wait_bits(group, 0x4, true, true, 0), 0x4u);
        EXPECT_EQ(kernel_event_group_get_bits(group), 0u);
    });
}

// Both waiters want 0x1 and clear it. Each must still see 0x3, so the clearing has to wait until
// all satisfied waiters are found; otherwise the first would take the bit from the second.
TEST_F(EventGroup, OneSetReleasesEveryWaiterItSatisfies) {
    run([&] {
        KernelEventGroupStatic storage;
        KernelEventGroupHandle group = kernel_event_group_create_static(&storage);
        uint32_t first = 0, second = 0;
        spawn("first", 12, [&] { first = kernel_event_group_wait_bits(group, 0x1, true, false, 100); });
        spawn("second", 12, [&] { second = kernel_event_group_wait_bits(group, 0x1, true, false, 100); });
        // The setter's result already lacks the bits the waiters consumed.
        EXPECT_EQ(kernel_event_group_set_bits(group, 0x3), 0x2u);
        EXPECT_EQ(first, 0x3u);
        EXPECT_EQ(second, 0x3u);
    });
}

constexpr unsigned kIrq = 42;
// The handlers take no arguments, so the group and the result pass through globals. The group's
// storage is local to each test body, so the handle must be set anew before an interrupt is
// raised.
KernelEventGroupHandle g_isr_group;
bool g_isr_queued;

// woken starts false and is handed to the yield call, which may then switch tasks when the
// interrupt ends.
void set_isr() {
    bool woken = false;
    g_isr_queued = kernel_event_group_set_bits_from_isr(g_isr_group, 0x8, &woken);
    kernel_yield_from_isr(woken);
}

// Shares g_isr_queued with set_isr, so the flag tells about the latest interrupt alone.
void clear_isr() {
    g_isr_queued = kernel_event_group_clear_bits_from_isr(g_isr_group, 0x1);
}

TEST_F(EventGroup, InterruptSetIsDoneLaterByTheTimerTask) {
    board_.install_irq(kIrq, set_isr);
    board_.install_irq(kIrq + 1, clear_isr);
    run([&] {
        KernelEventGroupStatic storage;
        g_isr_group = kernel_event_group_create_static(&storage);
        kernel_event_group_set_bits(g_isr_group, 0x1);
        interrupt(kIrq);
        interrupt(kIrq + 1);
        EXPECT_TRUE(g_isr_queued);
        // The test task is more urgent than the timer task: nothing has happened yet.
        EXPECT_EQ(kernel_event_group_get_bits(g_isr_group), 0x1u);
        // Waiting blocks the test task, which lets the timer task run the queued commands. The
        // result is masked because the queued clear of 0x1 may not have happened yet.
        uint32_t bits = kernel_event_group_wait_bits(g_isr_group, 0x8, false, false, 10);
        EXPECT_EQ(bits & 0x8, 0x8u);
        // Gives the timer task time to finish the clear, leaving 0x8 of the earlier 0x9.
        kernel_task_delay(1);
        EXPECT_EQ(kernel_event_group_get_bits(g_isr_group), 0x8u);
    });
}

TEST_F(EventGroup, FullCommandQueueRefusesInterruptSets) {
    board_.install_irq(kIrq, set_isr);
    run([&] {
        KernelEventGroupStatic storage;
        g_isr_group = kernel_event_group_create_static(&storage);
        int queued = 0;
        // Nothing in this loop blocks, so the timer task cannot empty the queue. One request more
        // than its length must be refused, and it is the last.
        for (uint32_t i = 0; i < KERNEL_TIMER_QUEUE_LENGTH + 1; ++i) {
            interrupt(kIrq);
            queued += g_isr_queued ? 1 : 0;
        }
        EXPECT_EQ(queued, static_cast<int>(KERNEL_TIMER_QUEUE_LENGTH));
        EXPECT_FALSE(g_isr_queued);
        // The accepted commands run during this delay. Setting the same bit repeatedly still
        // leaves 0x8.
        kernel_task_delay(1);
        EXPECT_EQ(kernel_event_group_get_bits(g_isr_group), 0x8u);
    });
}

} // namespace
} // namespace ktest

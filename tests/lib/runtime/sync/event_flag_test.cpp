/*
 * Checks event flags on the virtual board: what set, clear and wait return, which bits a wait
 * consumes, and how calls from an interrupt differ. Tasks share one flag object, and helper tasks
 * with a higher priority than the test show when a waiter is released. From an interrupt, set and
 * clear only queue work for the timer task, so their effect appears once that task gets to run.
 * Clearing with an empty mask is used throughout to read the bits without changing them.
 */
#include "lib/runtime/sync/sync.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::in_interrupt;
using runtime_test::now_tick;
using runtime_test::run_test;

TEST(EventFlag, SetReturnsTheBitsAfterAndClearTheBitsBefore) {
    run_test([](vtest::VirtualBoard&) {
        MavoEventFlag* flag = mavo_event_flag_alloc();
        EXPECT_EQ(mavo_event_flag_set(flag, 0x1), 0x1u);
        // 0x800000 is bit 23, the highest one accepted; bit 24 is fatal, as the last test shows.
        EXPECT_EQ(mavo_event_flag_set(flag, 0x800000), 0x800001u);
        EXPECT_EQ(mavo_event_flag_clear(flag, 0x1), 0x800001u);
        EXPECT_EQ(mavo_event_flag_clear(flag, 0xFFFFFF), 0x800000u);
        EXPECT_EQ(mavo_event_flag_clear(flag, 0x1), 0x0u);
        mavo_event_flag_free(flag);
    });
}

// One wait with zero timeout: the bits set beforehand, the wait's arguments, its expected return
// value and the bits left in the flag afterwards.
struct WaitCase {
    uint32_t set;
    uint32_t wait;
    uint32_t options;
    uint32_t result;
    uint32_t left;
};

TEST(EventFlag, WaitWithoutTimeout) {
    // A successful wait returns all bits as they were before clearing, not just the ones asked
    // for, and then clears the requested bits. In the second row 0x5 matches 0x3 through bit 0, so
    // 0x3 is returned and 0x2 stays. A failed wait leaves the bits alone, and with zero timeout it
    // reports a resource error instead of a timeout.
    const WaitCase cases[] = {
        {0x3, 0x1, MavoFlagWaitAny, 0x3, 0x2},
        {0x3, 0x5, MavoFlagWaitAny, 0x3, 0x2},
        {0x3, 0x3, MavoFlagWaitAll, 0x3, 0x0},
        {0x1, 0x3, MavoFlagWaitAll, MavoFlagErrorResource, 0x1},
        {0x0, 0x1, MavoFlagWaitAny, MavoFlagErrorResource, 0x0},
        {0x3, 0x1, MavoFlagWaitAny | MavoFlagNoClear, 0x3, 0x3},
        {0x3, 0x3, MavoFlagWaitAll | MavoFlagNoClear, 0x3, 0x3},
    };
    for (const WaitCase& c : cases) {
        run_test([&c](vtest::VirtualBoard&) {
            MavoEventFlag* flag = mavo_event_flag_alloc();
            mavo_event_flag_set(flag, c.set);
            EXPECT_EQ(mavo_event_flag_wait(flag, c.wait, c.options, 0), c.result)
                << std::hex << c.set << " " << c.wait;
            EXPECT_EQ(mavo_event_flag_clear(flag, 0), c.left) << std::hex << c.set << " " << c.wait;
        });
    }
}

TEST(EventFlag, WaitTimesOutAfterItsTimeout) {
    run_test([](vtest::VirtualBoard&) {
        MavoEventFlag* flag = mavo_event_flag_alloc();
        mavo_event_flag_set(flag, 0x1);
        uint32_t start = now_tick();
        // Bit 0 alone does not satisfy a wait for both bits, so the full 20 ticks pass and the
        // error is a timeout.
        EXPECT_EQ(mavo_event_flag_wait(flag, 0x3, MavoFlagWaitAll, 20), MavoFlagErrorTimeout);
        EXPECT_EQ(now_tick() - start, 20u);
    });
}

TEST(EventFlag, SetWakesAWaiterThatClearsWhatItWaitedFor) {
    run_test([](vtest::VirtualBoard&) {
        MavoEventFlag* flag = mavo_event_flag_alloc();
        uint32_t result = 0;
        runtime_test::HelperTask waiter(
            12, [&] { result = mavo_event_flag_wait(flag, 0x6, MavoFlagWaitAll, 100); });
        // Only one of the two awaited bits, so the waiter stays blocked and result keeps its
        // initial 0.
        mavo_event_flag_set(flag, 0x2);
        EXPECT_EQ(result, 0u);
        // The bits are now 0x7, which covers 0x6. The waiter sees 0x7, clears 0x6 and leaves 0x1,
        // all before this task continues, because it has the higher priority.
        mavo_event_flag_set(flag, 0x5);
        EXPECT_EQ(result, 0x7u);
        EXPECT_EQ(mavo_event_flag_clear(flag, 0), 0x1u);
    });
}

TEST(EventFlag, FromAnInterruptSetAndClearAreDeferredToTheTimerTask) {
    run_test([](vtest::VirtualBoard&) {
        MavoEventFlag* flag = mavo_event_flag_alloc();
        uint32_t set_result = 0;
        // The result already includes the requested bits, although the timer task has yet to apply
        // them.
        in_interrupt([&] { set_result = mavo_event_flag_set(flag, 0x30); });
        EXPECT_EQ(set_result, 0x30u);
        // The timer task runs once this task blocks.
        EXPECT_EQ(mavo_event_flag_wait(flag, 0x30, MavoFlagWaitAll | MavoFlagNoClear, 10), 0x30u);
        uint32_t clear_result = 0;
        in_interrupt([&] { clear_result = mavo_event_flag_clear(flag, 0x10); });
        EXPECT_EQ(clear_result, 0x30u);
        // Blocking for a tick lets the timer task carry out the clear; reading the bits before
        // that could still show 0x30.
        kernel_task_delay(1);
        EXPECT_EQ(mavo_event_flag_clear(flag, 0), 0x20u);
    });
}

TEST(EventFlag, AFullDeferralQueueIsAResourceError) {
    run_test([](vtest::VirtualBoard&) {
        MavoEventFlag* flag = mavo_event_flag_alloc();
        std::vector<uint32_t> results;
        in_interrupt([&] {
            // No task can run during the interrupt, so nothing drains the queue and the one extra
            // request finds it full. The modulo keeps each bit within the 24 that are accepted.
            for (uint32_t i = 0; i < KERNEL_TIMER_QUEUE_LENGTH + 1; i++)
                results.push_back(mavo_event_flag_set(flag, 1u << (i % 24)));
        });
        EXPECT_EQ(results.front(), 1u);
        EXPECT_EQ(results.back(), MavoFlagErrorResource);
    });
}

TEST(EventFlag, MisuseIsFatal) {
    expect_fatal([](vtest::VirtualBoard&) { mavo_event_flag_set(mavo_event_flag_alloc(), 1u << 24); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_event_flag_clear(mavo_event_flag_alloc(), 0x80000000u); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_event_flag_wait(mavo_event_flag_alloc(), 1u << 30, 0, 0); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_event_flag_set(nullptr, 1); });
    expect_fatal([](vtest::VirtualBoard&) {
        MavoEventFlag* flag = mavo_event_flag_alloc();
        // Waiting from an interrupt is fatal even with a zero timeout, which would not block.
        in_interrupt([&] { mavo_event_flag_wait(flag, 1, 0, 0); });
    });
}

} // namespace

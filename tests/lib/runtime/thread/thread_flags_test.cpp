/*
 * Checks what the thread flag calls answer: waits that time out, finish late or find nothing, the
 * bits a wait takes out of the value, bad arguments, and calls made from an interrupt. Each body
 * runs on a kernel task of a virtual board and stores its results in variables captured by
 * reference; the expectations follow once the board run has ended. The interrupt handler takes no
 * arguments, so it shares two globals with its test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/runtime/thread/thread.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

using thread_test::FunctionThread;
using thread_test::run_on_runtime;

// The waiter runs on a thread more urgent than the test task, which sets flags between its waits.
struct FlagsSet {
    // Counted from the previous set, not from the start: delays of 10 and then 20 put the second
    // set at tick 30.
    uint32_t after_ticks;
    uint32_t bits;
};

struct WaitAllCase {
    const char* name;
    std::vector<FlagsSet> sets;
    uint32_t result;
    uint32_t ended_at;
};

class ThreadFlagsWaitAll : public testing::TestWithParam<WaitAllCase> {};

TEST_P(ThreadFlagsWaitAll, ForBitsSetLaterWithinOneTimeout) {
    const WaitAllCase& c = GetParam();
    uint32_t result = 0;
    uint32_t ended_at = 0;
    run_on_runtime([&] {
        FunctionThread waiter("Waiter", [&] {
            result = mavo_thread_flags_wait(0x3, MavoFlagWaitAll, 100);
            ended_at = mavo_get_tick();
            return 0;
        });
        // The waiter preempts this task and blocks before the first delay begins, so the set times
        // and its timeout count from the same tick.
        mavo_thread_start(waiter.get());
        for (const FlagsSet& set : c.sets) {
            mavo_delay_tick(set.after_ticks);
            mavo_thread_flags_set(mavo_thread_get_id(waiter.get()), set.bits);
        }
        // The waiter's lambda writes to locals of the test, so it must have finished before this
        // body returns.
        mavo_thread_join(waiter.get());
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ended_at, c.ended_at);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadFlagsWaitAll,
    testing::Values(
        // One bit of two: it keeps waiting for the other within the remaining time, not a fresh timeout.
        WaitAllCase{"missing_bit_times_out", {{10, 0x1}}, static_cast<uint32_t>(MavoFlagErrorTimeout), 100},
        // Bit 0 was already cleared from the notification value, yet it is in the result, as is the unasked
        // 0x10.
        WaitAllCase{"later_bit_completes_with_both", {{10, 0x1 | 0x10}, {20, 0x2}}, 0x13, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadFlagsTest, WaitAllWithoutTimeoutAnswersResourceAtOnce) {
    uint32_t partial = 0;
    uint32_t none = 0;
    run_on_runtime([&] {
        none = mavo_thread_flags_wait(0x1, MavoFlagWaitAny, 0);
        // Bit 0 alone meets half of the mask 0x3, so the second wait fails on a partial match, the
        // first on no match.
        mavo_thread_flags_set(mavo_thread_get_current_id(), 0x1);
        partial = mavo_thread_flags_wait(0x3, MavoFlagWaitAll, 0);
    });
    EXPECT_EQ(none, static_cast<uint32_t>(MavoFlagErrorResource));
    EXPECT_EQ(partial, static_cast<uint32_t>(MavoFlagErrorResource));
}

// Bits left in the value are reported with the next notification; NoClear leaves the asked bits there.
TEST(ThreadFlagsTest, WaitAnyClearsOnlyTheAskedBitsUnlessToldNotTo) {
    uint32_t first = 0;
    uint32_t kept = 0;
    uint32_t cleared = 0;
    uint32_t left = 0;
    run_on_runtime([&] {
        MavoThreadId self = mavo_thread_get_current_id();
        mavo_thread_flags_set(self, 0x4 | 0x8);
        first = mavo_thread_flags_wait(0x4, MavoFlagWaitAny, 10);
        // The first wait returned 0xC and took out 0x4, so 0x8 remains and this set makes the
        // value 0x18.
        mavo_thread_flags_set(self, 0x10);
        kept = mavo_thread_flags_wait(0x8, MavoFlagWaitAny | MavoFlagNoClear, 0);
        mavo_thread_flags_set(self, 0x20);
        // The value is 0x38 here because the NoClear wait left 0x8 in place; this wait removes it.
        cleared = mavo_thread_flags_wait(0x8, MavoFlagWaitAny, 0);
        // Setting no bits changes nothing and returns the current value, here 0x30.
        left = mavo_thread_flags_set(self, 0);
    });
    EXPECT_EQ(first, 0xCu);
    EXPECT_EQ(kept, 0x18u);
    EXPECT_EQ(cleared, 0x38u);
    EXPECT_EQ(left, 0x30u);
}

TEST(ThreadFlagsTest, Bit31AndNullAreParameterErrorsThatChangeNothing) {
    uint32_t set_high = 0;
    uint32_t set_null = 0;
    uint32_t wait_high = 0;
    uint32_t after = 0;
    run_on_runtime([&] {
        MavoThreadId self = mavo_thread_get_current_id();
        set_high = mavo_thread_flags_set(self, 0x80000000);
        set_null = mavo_thread_flags_set(nullptr, 0x1);
        // Bit 0 is not set either, so an accepted mask would have answered Resource; Parameter
        // shows that the mask itself was refused.
        wait_high = mavo_thread_flags_wait(0x80000001, MavoFlagWaitAny, 0);
        after = mavo_thread_flags_set(self, 0);
    });
    EXPECT_EQ(set_high, static_cast<uint32_t>(MavoFlagErrorParameter));
    EXPECT_EQ(set_null, static_cast<uint32_t>(MavoFlagErrorParameter));
    EXPECT_EQ(wait_high, static_cast<uint32_t>(MavoFlagErrorParameter));
    EXPECT_EQ(after, 0u);
}

MavoThreadId g_target;
uint32_t g_isr_wait;
void flags_from_interrupt() {
    mavo_thread_flags_set(g_target, 0x20);
    // Even a zero timeout, which could not block, is refused in an interrupt.
    g_isr_wait = mavo_thread_flags_wait(0x1, MavoFlagWaitAny, 0);
}

TEST(ThreadFlagsTest, AnInterruptSetsFlagsButCannotWait) {
    uint32_t result = 0;
    uint32_t ended_at = 1;
    vtest::VirtualBoard board;
    std::string log;
    // run_on_runtime makes its board internally, so a test that installs a handler needs its own.
    board.install_irq(100, flags_from_interrupt);
    auto run = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        FunctionThread waiter("Waiter", [&] {
            result = mavo_thread_flags_wait(0x20, MavoFlagWaitAny, MavoWaitForever);
            ended_at = mavo_get_tick();
            return 0;
        });
        g_target = mavo_thread_get_id(waiter.get());
        mavo_thread_start(waiter.get());
        board.raise_irq(100);
        cortex_charge_cycles(1);
        mavo_thread_join(waiter.get());
    });
    ASSERT_EQ(run.end, vstm32::RunEnd::Finished) << run.detail;
    EXPECT_EQ(result, 0x20u);
    // ended_at began as 1, so 0 shows that the waiter did run on, within the tick of the
    // interrupt.
    EXPECT_EQ(ended_at, 0u);
    EXPECT_EQ(g_isr_wait, static_cast<uint32_t>(MavoFlagErrorISR));
}

} // namespace

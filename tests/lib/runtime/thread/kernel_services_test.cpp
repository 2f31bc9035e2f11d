#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "targets/board/cortex/cortex.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"

namespace {

using thread_test::FunctionThread;
using thread_test::run_on_runtime;

TEST(DelayTest, MillisecondsBlockOneTickMore) {
    uint32_t elapsed = 0;
    run_on_runtime([&] {
        uint32_t start = mavo_get_tick();
        mavo_delay_ms(10);
        elapsed = mavo_get_tick() - start;
    });
    // The current tick is already partly used, so a wait of 10 ticks could end early. The extra
    // tick ensures at least 10 ms.
    EXPECT_EQ(elapsed, 11u);
}

TEST(DelayTest, ZeroMillisecondsYieldsToAnEqualThread) {
    std::vector<std::string> order;
    run_on_runtime([&] {
        FunctionThread a("A", [&] {
            order.push_back("a1");
            mavo_delay_ms(0);
            order.push_back("a2");
            return 0;
        });
        FunctionThread b("B", [&] {
            order.push_back("b");
            return 0;
        });
        // Both start while the reaper-free test task holds on: start them from a more urgent thread.
        FunctionThread starter("Starter", [&] {
            mavo_thread_start(a.get());
            mavo_thread_start(b.get());
            return 0;
        });
        // At the highest priority the starter makes both threads ready before either can run. If
        // the test task started them directly, the first could run ahead of the second and the
        // order would prove nothing.
        mavo_thread_set_priority(starter.get(), MavoThreadPriorityHighest);
        mavo_thread_start(starter.get());
        mavo_thread_join(a.get());
        mavo_thread_join(b.get());
    });
    // A delay of zero must give way to the waiting equal thread, so b comes between the two halves
    // of A.
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b", "a2"}));
}

TEST(DelayTest, MicrosecondsSpinOnTheCycleCounter) {
    uint32_t cycles = 0;
    uint32_t ticks = 1;
    run_on_runtime([&] {
        uint32_t start_tick = mavo_get_tick();
        uint32_t start = mavo_hal_cpu_get_cycle_count();
        mavo_delay_us(250);
        cycles = mavo_hal_cpu_get_cycle_count() - start;
        ticks = mavo_get_tick() - start_tick;
    });
    // At 160 cycles per microsecond, 250 microseconds are 40000 cycles. The spin may not end
    // early, and 64 cycles are allowed for the overhead.
    EXPECT_GE(cycles, 250u * 160u);
    EXPECT_LT(cycles, 250u * 160u + 64u);
    EXPECT_EQ(ticks, 0u);
}

TEST(DelayTest, MaskedMillisecondsSpin) {
    uint32_t cycles = 0;
    run_on_runtime([&] {
        uint32_t start = mavo_hal_cpu_get_cycle_count();
        // With interrupts masked the tick cannot advance, so a blocking delay would never end and
        // the call has to count cycles.
        cortex_disable_irq();
        mavo_delay_ms(2);
        cortex_enable_irq();
        cycles = mavo_hal_cpu_get_cycle_count() - start;
    });
    EXPECT_GE(cycles, 2u * 160000u);
    // 2 ms are 320000 cycles. The margin of 1000 leaves no room for the extra tick of the blocking
    // form.
    EXPECT_LT(cycles, 2u * 160000u + 1000u);
}

TEST(DelayTest, DelayInAnInterruptIsFatal) {
    vtest::VirtualBoard board;
    // Declared outside the body, which never returns: the run ends in a reset and the log is read
    // afterwards.
    std::string log;
    board.install_irq(100, [] { mavo_delay_tick(1); });
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        board.raise_irq(100);
        cortex_charge_cycles(1);
    });
    EXPECT_EQ(result.end, vstm32::RunEnd::Reset) << result.detail;
    EXPECT_NE(log.find("[ISR I2C4_ER] mavo_check failed"), std::string::npos) << log;
    EXPECT_TRUE(vtest::crashed_at(result, "lib/runtime/thread/kernel_services.cpp",
                                  "mavo_check(!mavo_kernel_is_irq_or_masked())"));
}

// The handler is a plain function without arguments, so its result leaves through a global.
bool g_masked_in_isr;
void note_masked() {
    g_masked_in_isr = mavo_kernel_is_irq_or_masked();
}

TEST(KernelStateTest, IrqOrMaskedFollowsIpsrAndPrimask) {
    // Each flag starts at the opposite of its expected value, so a step that did not run fails the
    // test.
    bool before = true;
    bool on_thread = true;
    bool masked = false;
    vtest::VirtualBoard board;
    std::string log;
    board.install_irq(100, note_masked);
    before = mavo_kernel_is_irq_or_masked();
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        on_thread = mavo_kernel_is_irq_or_masked();
        cortex_disable_irq();
        masked = mavo_kernel_is_irq_or_masked();
        cortex_enable_irq();
        // Raised after interrupts are enabled again, so a true result in the handler comes from
        // being in an interrupt and not from the mask.
        board.raise_irq(100);
        cortex_charge_cycles(1);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    EXPECT_FALSE(before);
    EXPECT_FALSE(on_thread);
    EXPECT_TRUE(masked);
    EXPECT_TRUE(g_masked_in_isr);
}

TEST(CriticalSectionTest, NestsOnThreadsAndRestoresTheMaskInInterrupts) {
    uint32_t basepri_inside = 0;
    uint32_t basepri_after = 1;
    run_on_runtime([&] {
        __MavoCriticalInfo outer = __mavo_critical_enter();
        __MavoCriticalInfo inner = __mavo_critical_enter();
        // Leaving the inner section must not lift the mask, which is why BASEPRI is read between
        // the two exits. A nonzero value still holds interrupts back, and 0 masks none.
        __mavo_critical_exit(inner);
        basepri_inside = cortex_get_basepri();
        __mavo_critical_exit(outer);
        basepri_after = cortex_get_basepri();
        EXPECT_FALSE(outer.from_isr);
        EXPECT_TRUE(outer.kernel_running);
    });
    EXPECT_NE(basepri_inside, 0u);
    EXPECT_EQ(basepri_after, 0u);
}

} // namespace

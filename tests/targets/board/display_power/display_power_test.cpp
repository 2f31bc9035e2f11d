// The front display's power line on PB12: released high, driven low, read back, and both edges call back.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "targets/board/display_power/display_power.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

// The callback is a plain function and counts here; the test sets it back to zero before its run.
int g_edges = 0;
void count_edge(void*) {
    ++g_edges;
}

TEST(BoardDisplayPower, LineIsReleasedDrivenLowAndEveryEdgeCallsBack) {
    vtest::VirtualBoard board;
    // Ports count from A as 0, so {1, 12} is PB12.
    const vstm32::PinId pb12{1, 12};
    bool released = false, driven_low = true, power_good_lost = true;
    int edges_enabled = 0;
    g_edges = 0;
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_display_power_pin_init();
        released = mavo_hal_display_power_pin_read();
        mavo_hal_display_power_pin_attach_callback(count_edge, nullptr);
        // Gives the falling edge, and enabling again gives the rising one. Cycles are charged
        // after each change before the level or the count is sampled.
        mavo_hal_display_power_disable();
        cortex_charge_cycles(100);
        driven_low = !board.pins().level(pb12);
        mavo_hal_display_power_enable();
        cortex_charge_cycles(100);
        // Copied before the interrupt is disabled, so the count with callbacks on can be told from
        // the final one.
        edges_enabled = g_edges;
        mavo_hal_display_power_pin_interrupt_disable();
        // An outside device now pulls the line low while the chip has released it. Reading the pin
        // must show the real level and not what the chip last asked for, and this third edge must
        // not be counted.
        board.pins().set_device_drive(pb12, vstm32::Drive::Low); // the supply reports a fault
        cortex_charge_cycles(100);
        power_good_lost = !mavo_hal_display_power_pin_read();
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    EXPECT_TRUE(released);
    EXPECT_TRUE(driven_low);
    EXPECT_EQ(edges_enabled, 2) << "falling and rising";
    EXPECT_TRUE(power_good_lost);
    EXPECT_EQ(g_edges, 2) << "no callback while disabled";
    // The chip's own drive is still the pull-up even though the supply holds the line low.
    EXPECT_EQ(board.pins().chip_drive(pb12), vstm32::Drive::PullUp) << "open drain: released to its pull-up";
}

} // namespace

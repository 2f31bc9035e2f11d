// GPIO on the virtual board: pin levels on the nets, edge callbacks through EXTI, one callback per line.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "targets/board/gpio/gpio.h"
#include "tests/support/virtual_board.h"

namespace {

// Passed to the callback as its context, so a count also shows that the context pointer arrives
// intact.
int g_calls = 0;
void count(void* context) {
    ++*static_cast<int*>(context);
}

TEST(BoardGpio, OutputsDriveTheNetsAndFallingEdgesCallBack) {
    vtest::VirtualBoard board;
    bool rst_high = false, rst_low = true;
    g_calls = 0;
    auto result = board.run_kernel_test([&] {
        mavo_hal_gpio_init_simple(&gpio_917_rst, GpioModeOutputPushPull);
        mavo_hal_gpio_write(&gpio_917_rst, true);
        // Net positions are port and pin with A as 0: {0, 4} is PA4 and {2, 6} is PC6. The level
        // is sampled right after each write, because the second write undoes the first.
        rst_high = board.pins().level({0, 4});
        mavo_hal_gpio_write(&gpio_917_rst, false);
        rst_low = board.pins().level({0, 4});
        mavo_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullUp, GpioSpeedLow);
        mavo_hal_gpio_add_int_callback(&gpio_bq25798_irq, count, &g_calls);
        board.pins().set_device_drive({2, 6}, vstm32::Drive::Low); // the charger pulls its line
        cortex_charge_cycles(100);
        // With the device gone the pull-up raises the line again. That rising edge must not call
        // back, as the pin is set up for falling edges.
        board.pins().set_device_drive({2, 6}, vstm32::Drive::None);
        cortex_charge_cycles(100);
        mavo_hal_gpio_disable_int_callback(&gpio_bq25798_irq);
        // A second falling edge, this time with the callback disabled, so the count stays at 1.
        board.pins().set_device_drive({2, 6}, vstm32::Drive::Low);
        cortex_charge_cycles(100);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    EXPECT_TRUE(rst_high);
    EXPECT_FALSE(rst_low);
    EXPECT_EQ(g_calls, 1) << "one falling edge while enabled";
}

TEST(BoardGpio, SecondCallbackOnTheSameLineNumberIsFatal) {
    vtest::VirtualBoard board;
    static const GpioPin pa6 = {0x42020000, 1u << 6};
    bool returned = false;
    auto result = board.run_kernel_test([&] {
        mavo_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullUp, GpioSpeedLow);
        mavo_hal_gpio_add_int_callback(&gpio_bq25798_irq, count, &g_calls);
        mavo_hal_gpio_add_int_callback(&pa6, count, &g_calls);
        // Reached if the second registration comes back, which it must not.
        returned = true;
    });
    // No runtime is started in this body, so the test checks that the run did not finish and
    // leaves the kind of stop open.
    EXPECT_NE(result.end, vstm32::RunEnd::Finished);
    EXPECT_FALSE(returned);
}

} // namespace

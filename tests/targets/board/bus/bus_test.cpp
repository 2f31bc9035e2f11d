// Peripheral clocks: switching, reset pulses, and the fatal double switch of a driver-owned clock.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/stm32u5/rcc/rcc.h"
#include "targets/board/bus/bus.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

using vstm32::Rcc;

TEST(BoardBus, EnableDisableAndResetPulse) {
    vtest::VirtualBoard board;
    std::vector<std::pair<uint32_t, unsigned>> resets;
    // Installed before the run, so a reset pulse during start-up would be recorded as well and
    // break the exact comparison below.
    board.rcc().on_peripheral_reset = [&](uint32_t offset, unsigned bit) {
        resets.emplace_back(offset, bit);
    };
    // Both flags start at the opposite of the expected value, so a body that stops early cannot
    // pass by default.
    bool on = false, off = true;
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_bus_init_early();
        mavo_hal_bus_enable(MavoHalBusI2c1);
        // Sampled between the calls, because the clock is off again when the run ends. Bit 21 is
        // I2C1 in the enable register as well as in the reset register.
        on = board.rcc().clock_enabled(Rcc::Apb1Enr1, 21);
        mavo_hal_bus_reset(MavoHalBusI2c1);
        mavo_hal_bus_disable(MavoHalBusI2c1);
        off = board.rcc().clock_enabled(Rcc::Apb1Enr1, 21);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    // Exactly one entry: enabling and disabling the clock must not pulse the reset line
    // themselves.
    EXPECT_EQ(resets, (std::vector<std::pair<uint32_t, unsigned>>{{0x074, 21}})) << "APB1RSTR1";
    EXPECT_TRUE(board.rcc().clock_enabled(Rcc::Ahb2Enr1, 7)) << "GPIOH from early start";
}

TEST(BoardBus, SwitchingAnOwnedClockTheSameWayTwiceIsFatal) {
    // Each pass needs a board of its own, since the crash ends the run. The first enables SPI2
    // twice, so the second call finds the bit already set; the other disables SAI1 while its clock
    // is still off. In both, the current state equals the requested one and the same check fails.
    for (bool enable : {true, false}) {
        SCOPED_TRACE(enable);
        vtest::VirtualBoard board;
        std::string log;
        auto result = board.run_kernel_test([&] {
            thread_test::start_runtime(log);
            if (enable) {
                mavo_hal_bus_enable(MavoHalBusSpi2);
                mavo_hal_bus_enable(MavoHalBusSpi2);
            } else {
                mavo_hal_bus_disable(MavoHalBusSai1);
            }
        });
        EXPECT_EQ(result.end, vstm32::RunEnd::Reset);
        EXPECT_NE(log.find("mavo_check failed"), std::string::npos) << log;
        EXPECT_TRUE(vtest::crashed_at(result, "targets/board/bus/bus.cpp",
                                      "mavo_check(((value & mask) != 0) != enable)"));
    }
}

} // namespace

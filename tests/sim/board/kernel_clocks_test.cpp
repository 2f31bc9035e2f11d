// The board's peripherals count at the clocks RCC gives them: a serial port's bit time, a timer's tick and
// SysTick's period change when the program changes the clock tree.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/system_control_space.h"
#include "platform/stm32u5/rcc/rcc.h"
#include "platform/stm32u5/regs/systick.h"
#include "platform/stm32u5/tim/timer.h"
#include "platform/stm32u5/usart/usart.h"
#include "sim/front_matrix/front_matrix.h"
#include "tests/support/virtual_board.h"

namespace {

using namespace vstm32;
namespace st = regs::systick;

constexpr uint32_t kBrr = 1389; // 115200 baud from 160 MHz
constexpr Picoseconds kCycleAt4MHz = 250'000;
constexpr Picoseconds kCycleAt160MHz = 6'250;

class KernelClocksTest : public ::testing::Test {
  protected:
    KernelClocksTest() {
        bus_write32(usart().instance().base + Usart::Brr, kBrr);
        scs_write(st::kLoad, 3999);
        scs_write(st::kCtrl, st::kCtrlEnable | st::kCtrlClkSource);
    }
    Usart& usart() { return board.usart(UsartId::Usart2); }
    Timer& tim5() { return board.front_matrix().tim5(); }
    void scs_write(uint32_t address, uint32_t value) {
        board.machine().scs().write(address - SystemControlSpace::kBase, value, 4);
    }
    bool systick_wrapped() {
        return board.machine().scs().read(st::kCtrl - SystemControlSpace::kBase, 4) & st::kCtrlCountFlag;
    }
    // RCC writes as a program makes them, each followed by the oscillators' start-up time.
    void configure(const std::vector<std::pair<uint32_t, uint32_t>>& writes) {
        for (auto [offset, value] : writes) {
            bus_write32(Rcc::kBase + offset, value);
            wait(Rcc::kStartupTime);
        }
    }
    void wait(Picoseconds duration) { board.machine().clock().advance_to(board.now() + duration); }
    // PLL1 from HSI16: 320 MHz VCO, R / 2 = 160 MHz, as the system clock.
    void switch_to_pll() {
        configure({{Rcc::Cr, 1u | 1u << 8},
                   {Rcc::Pll1Cfgr, 2u | 1u << 18},
                   {Rcc::Pll1Divr, 19u | 1u << 24},
                   {Rcc::Cr, 1u | 1u << 8 | 1u << 24},
                   {Rcc::Cfgr1, 3}});
    }

    vtest::VirtualBoard board;
};

TEST_F(KernelClocksTest, AtTheResetClockEverythingCountsAt4MHz) {
    EXPECT_EQ(board.machine().core_hz(), 4'000'000u);
    EXPECT_EQ(usart().bit_time(), kBrr * kCycleAt4MHz);
    EXPECT_EQ(tim5().tick(), kCycleAt4MHz);
    wait(4000 * kCycleAt4MHz - 1);
    EXPECT_FALSE(systick_wrapped());
    wait(1);
    EXPECT_TRUE(systick_wrapped()) << "3999 + 1 cycles: 1 ms";
}

TEST_F(KernelClocksTest, ThePllSpeedsUpTheCoreTheBusesAndTheirPeripherals) {
    switch_to_pll();
    EXPECT_EQ(board.machine().core_hz(), 160'000'000u);
    EXPECT_EQ(usart().bit_time(), kBrr * kCycleAt160MHz);
    EXPECT_EQ(tim5().tick(), kCycleAt160MHz);
    scs_write(st::kVal, 0);
    systick_wrapped(); // clears the flag
    wait(4000 * kCycleAt160MHz);
    EXPECT_TRUE(systick_wrapped()) << "the same load now lasts 25 us";
}

TEST_F(KernelClocksTest, APrescaledBusSlowsItsPortButDoublesItsTimers) {
    switch_to_pll();
    configure({{Rcc::Cfgr2, 4u << 4}}); // APB1 / 2
    EXPECT_EQ(usart().bit_time(), kBrr * 2 * kCycleAt160MHz);
    EXPECT_EQ(tim5().tick(), kCycleAt160MHz);
    configure({{Rcc::Ccipr1, 1u << 2}}); // USART2 from SYSCLK
    EXPECT_EQ(usart().bit_time(), kBrr * kCycleAt160MHz);
}

} // namespace

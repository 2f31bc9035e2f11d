// The clock tree as RCC's registers configure it: oscillators, PLL1, the system clock switch, the bus
// prescalers and the kernel clock selects, and the core clock of the machine following it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/rcc/rcc.h"

namespace {

using namespace vstm32;
using Clock = Rcc::Clock;
using Kernel = Rcc::Kernel;

// Writes register values into a simulated machine over its bus and checks the rates the clock tree
// then reports. Most writes go through RccBench::apply, which lets the oscillator start-up time
// pass after a write, since the system clock does not move to a source that is not ready. Tests
// that care about the moment of the change write to the bus directly instead. Expected values come
// from the tree's own rates and from the machine's core clock, which has to follow HCLK.
constexpr uint32_t kHsion = 1u << 8;
constexpr uint32_t kHseon = 1u << 16;
constexpr uint32_t kPll1on = 1u << 24;
constexpr uint32_t kMsisOn = 1u << 0;
constexpr uint32_t kPllSrcMsis = 1, kPllSrcHsi16 = 2;
constexpr uint32_t kPen = 1u << 16, kQen = 1u << 17, kRen = 1u << 18;
constexpr uint32_t kMsirgsel = 1u << 23;

// Fields hold the divider or multiplier minus one: pll_divr(20, 2, 4, 2) is 19 | 1 << 9 | 3 << 16
// | 1 << 24 = 0x01030213. An argument of 0 would wrap to all ones and spill over the neighbouring
// fields, so arguments start at 1.
constexpr uint32_t pll_divr(uint32_t n, uint32_t p, uint32_t q, uint32_t r) {
    return (n - 1) | (p - 1) << 9 | (q - 1) << 16 | (r - 1) << 24;
}
// PLL1 from HSI16 with M = 1, N = 20: 320 MHz VCO; P 160, Q 80, R 160 MHz.
const std::vector<std::pair<uint32_t, uint32_t>> kPll1At160MHz = {
    {Rcc::Cr, kMsisOn | kHsion},
    {Rcc::Pll1Cfgr, kPllSrcHsi16 | kPen | kQen | kRen},
    {Rcc::Pll1Divr, pll_divr(20, 2, 4, 2)},
    {Rcc::Cr, kMsisOn | kHsion | kPll1on},
    {Rcc::Cfgr1, 3},
};

struct RccBench {
    // Members are constructed before this body runs, so rcc is complete when it goes on the bus.
    // Writes to Rcc::kBase need this attachment first.
    RccBench() { machine.bus().attach(rcc, Rcc::kBase, Rcc::kSize); }
    // Each write, then the oscillator start-up time so that what it enabled is ready.
    void apply(const std::vector<std::pair<uint32_t, uint32_t>>& writes) {
        // List order counts: the PLL's source and dividers have to be in place before the write
        // that turns it on, and the switch comes last.
        for (auto [offset, value] : writes) {
            bus_write32(Rcc::kBase + offset, value);
            wait_startup();
        }
    }
    void wait_startup() { machine.clock().advance_to(machine.clock().now() + Rcc::kStartupTime); }
    uint64_t core_hz() const { return machine.core_hz(); }

    // Declared before rcc, whose initialiser takes it, and so also destroyed after it.
    Machine machine;
    Rcc rcc{machine};
};

// Steps are a list of write lists, so a case can take kPll1At160MHz whole and add its own writes
// behind it. Clocks missing from rates are not checked.
struct RateCase {
    const char* what;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> steps;
    std::vector<std::pair<Clock, uint64_t>> rates;
};

TEST(RccRates, TheTreeGivesTheRatesItsRegistersConfigure) {
    // With PLL1 at 160 MHz, AHB / 2 gives HCLK 80, APB1 / 4 gives 20 and its timers 2 * 20 = 40,
    // while the undivided APB2 leaves its timers at 80. From MSIS, 4 MHz / 2 * 75 / 1 is 150 MHz.
    // That case sets kRen without kPen, so the P output reads 0 although its divider is
    // programmed.
    const RateCase cases[] = {
        {"reset: MSIS at 4 MHz drives every bus",
         {},
         {{Clock::Msis, 4'000'000},
          {Clock::Sysclk, 4'000'000},
          {Clock::Hclk, 4'000'000},
          {Clock::Pclk1, 4'000'000},
          {Clock::Pclk2, 4'000'000},
          {Clock::Pclk3, 4'000'000},
          {Clock::Hsi16, 0},
          {Clock::Pll1R, 0}}},
        {"MSIS range 0 chosen in ICSCR1: 48 MHz",
         {{{Rcc::Icscr1, kMsirgsel | 0u << 28}}},
         {{Clock::Sysclk, 48'000'000}, {Clock::Hclk, 48'000'000}}},
        {"MSIS range 7 from ICSCR1: 1 MHz",
         {{{Rcc::Icscr1, kMsirgsel | 7u << 28}}},
         {{Clock::Hclk, 1'000'000}}},
        {"a range in ICSCR1 without MSIRGSEL keeps the reset range",
         {{{Rcc::Icscr1, 0u << 28}}},
         {{Clock::Hclk, 4'000'000}}},
        {"HSI16 as system clock",
         {{{Rcc::Cr, kMsisOn | kHsion}, {Rcc::Cfgr1, 1}}},
         {{Clock::Sysclk, 16'000'000}}},
        {"HSE as system clock",
         {{{Rcc::Cr, kMsisOn | kHseon}, {Rcc::Cfgr1, 2}}},
         {{Clock::Sysclk, 16'000'000}}},
        {"PLL1 from HSI16: 160 MHz with its P and Q outputs",
         {kPll1At160MHz},
         {{Clock::Sysclk, 160'000'000},
          {Clock::Hclk, 160'000'000},
          {Clock::Pclk1, 160'000'000},
          {Clock::Pll1P, 160'000'000},
          {Clock::Pll1Q, 80'000'000},
          {Clock::TimPclk1, 160'000'000}}},
        {"PLL1 from MSIS with M = 2, N = 75, R = 1: 150 MHz",
         {{{Rcc::Pll1Cfgr, kPllSrcMsis | 1u << 8 | kRen},
           {Rcc::Pll1Divr, pll_divr(75, 2, 2, 1)},
           {Rcc::Cr, kMsisOn | kPll1on},
           {Rcc::Cfgr1, 3}}},
         {{Clock::Sysclk, 150'000'000}, {Clock::Pll1P, 0}}},
        {"AHB / 2, APB1 / 4, APB2 / 1, APB3 / 16; a divided APB doubles its timers' clock",
         {kPll1At160MHz, {{Rcc::Cfgr2, 0x8u | 5u << 4}, {Rcc::Cfgr3, 7u << 4}}},
         {{Clock::Sysclk, 160'000'000},
          {Clock::Hclk, 80'000'000},
          {Clock::Pclk1, 20'000'000},
          {Clock::TimPclk1, 40'000'000},
          {Clock::Pclk2, 80'000'000},
          {Clock::TimPclk2, 80'000'000},
          {Clock::Pclk3, 5'000'000}}},
        {"AHB / 512", {kPll1At160MHz, {{Rcc::Cfgr2, 0xFu}}}, {{Clock::Hclk, 312'500}}},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bench per case starts from reset values, so no case inherits an oscillator or
        // prescaler from the one before. The first case has no steps and checks exactly that
        // state.
        RccBench bench;
        for (const auto& step : c.steps)
            bench.apply(step);
        for (auto [clock, hz] : c.rates)
            EXPECT_EQ(bench.rcc.rate(clock), hz) << static_cast<int>(clock);
        // Checked for every case, so a rate change that reaches the tree but not the machine fails
        // here.
        EXPECT_EQ(bench.core_hz(), bench.rcc.rate(Clock::Hclk)) << "the core runs from HCLK";
    }
}

TEST(RccRates, TheSwitchWaitsForItsSourceToBeReady) {
    RccBench bench;
    // Written without apply, so no time passes. The request stays in the register and is not
    // written again below: the later switch to PLL1 comes from this write.
    bus_write32(Rcc::kBase + Rcc::Cfgr1, 3); // PLL1, not running
    // The requested source is in bits 0..1 and the one in use in bits 2..3. The mask 0xC picks the
    // latter: 0 is MSIS, 3 << 2 = 0xC is PLL1.
    EXPECT_EQ(bench.rcc.reg(Rcc::Cfgr1) & 0xCu, 0u) << "SWS stays on MSIS";
    EXPECT_EQ(bench.core_hz(), 4'000'000u);
    bench.apply({{Rcc::Cr, kMsisOn | kHsion},
                 {Rcc::Pll1Cfgr, kPllSrcHsi16 | kRen},
                 {Rcc::Pll1Divr, pll_divr(20, 2, 2, 2)}});
    // Again no start-up time, so the next check falls between enabling the PLL and its lock.
    bus_write32(Rcc::kBase + Rcc::Cr, kMsisOn | kHsion | kPll1on);
    EXPECT_EQ(bench.core_hz(), 4'000'000u) << "the PLL is still locking";
    bench.wait_startup();
    EXPECT_EQ(bench.rcc.reg(Rcc::Cfgr1) & 0xCu, 0xCu) << "SWS: PLL1 once it locked";
    EXPECT_EQ(bench.core_hz(), 160'000'000u);
}

TEST(RccRates, ASystemResetGoesBackToTheResetClock) {
    RccBench bench;
    bench.apply(kPll1At160MHz);
    // Without this a tree that never left 4 MHz would pass the check after the reset.
    ASSERT_EQ(bench.core_hz(), 160'000'000u);
    // The 4 MHz clock is expected straight after the reset, with no start-up wait.
    bench.rcc.reset();
    EXPECT_EQ(bench.core_hz(), 4'000'000u);
}

TEST(RccRates, KernelClocksFollowTheirSelects) {
    struct Case {
        const char* what;
        uint32_t ccipr1;
        uint32_t ccipr2;
        UsartId usart;
        uint64_t usart_hz;
        Kernel kernel;
        uint64_t kernel_hz;
    } cases[] = {
        // With APB1 / 2 and APB2 / 4 the bus clocks differ from SYSCLK.
        {"reset selects: the bus clocks", 0, 0, UsartId::Usart1, 40'000'000, Kernel::I2c1, 80'000'000},
        {"USART2 from SYSCLK, SPI1 from HSI16", 1u << 2 | 2u << 20, 0, UsartId::Usart2, 160'000'000,
         Kernel::Spi1, 16'000'000},
        {"UART5 from HSI16, SPI2 from SYSCLK", 2u << 8 | 1u << 16, 0, UsartId::Uart5, 16'000'000,
         Kernel::Spi2, 160'000'000},
        {"USART3 from the LSE (not running), I2C1 from HSI16", 3u << 4 | 2u << 10, 0, UsartId::Usart3, 0,
         Kernel::I2c1, 16'000'000},
        {"USART6 from SYSCLK, SDMMC from PLL1 P", 0, 1u << 24 | 1u << 14, UsartId::Usart6, 160'000'000,
         Kernel::Sdmmc, 160'000'000},
        {"SDMMC from the 48 MHz clock at PLL1 Q", 2u << 26, 0, UsartId::Usart2, 80'000'000, Kernel::Sdmmc,
         80'000'000},
        {"OCTOSPI from PLL1 Q", 0, 2u << 20, UsartId::Usart1, 40'000'000, Kernel::Octospi, 80'000'000},
        {"OCTOSPI from SYSCLK at reset select", 0, 0, UsartId::Lpuart1, 160'000'000, Kernel::Octospi,
         160'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RccBench bench;
        bench.apply(kPll1At160MHz);
        // APB1 / 2 makes PCLK1 80 MHz and APB2 / 4 makes PCLK2 40 MHz, against SYSCLK at 160 and
        // HSI16 at 16. At the reset selects USART1 therefore shows 40 and I2C1 80. A select
        // pointing at a stopped source gives 0, as USART3 on the LSE does.
        bench.apply({{Rcc::Cfgr2, 4u << 4 | 5u << 8}, {Rcc::Ccipr1, c.ccipr1}, {Rcc::Ccipr2, c.ccipr2}});
        EXPECT_EQ(bench.rcc.usart_kernel_rate(c.usart), c.usart_hz);
        EXPECT_EQ(bench.rcc.kernel_rate(c.kernel), c.kernel_hz);
    }
}

TEST(RccRates, ListenersHearEveryChangeAfterTheCoreFollowed) {
    RccBench bench;
    std::vector<uint64_t> heard;
    // Reads the machine's core clock inside the callback, not the tree's rate: a listener called
    // before the core followed would record the old frequency.
    bench.rcc.on_rates_changed.push_back([&] { heard.push_back(Machine::instance().core_hz()); });
    bench.apply(kPll1At160MHz);
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), 160'000'000u);
}

} // namespace

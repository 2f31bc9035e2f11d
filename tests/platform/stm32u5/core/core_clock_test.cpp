// The core clock as a rate that changes: charged cycles, the cycle counter and SysTick count at the rate of
// the moment and go on from where they stood when it changes.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/core/system_control_space.h"
#include "platform/stm32u5/regs/debug.h"
#include "platform/stm32u5/regs/dwt.h"
#include "platform/stm32u5/regs/systick.h"

namespace {

using namespace vstm32;
namespace st = regs::systick;

constexpr uint64_t kMsis4MHz = 4'000'000;
constexpr uint64_t kPll160MHz = 160'000'000;

// Registers reached without the bus, so that only the test moves time.
struct CoreBench {
    // The register constants are full addresses while scs() takes offsets from its base, hence the
    // subtraction here and in write().
    uint32_t read(uint32_t address) { return machine.scs().read(address - SystemControlSpace::kBase, 4); }
    void write(uint32_t address, uint32_t value) {
        machine.scs().write(address - SystemControlSpace::kBase, value, 4);
    }
    void wait(Picoseconds duration) { machine.clock().advance_to(machine.clock().now() + duration); }
    // The enable comes last, when the reload value is in place. Any write to VAL clears the
    // current count and COUNTFLAG, so the first period starts whole, at load.
    void start_systick(uint32_t load, uint32_t ctrl) {
        write(st::kLoad, load);
        write(st::kVal, 0);
        write(st::kCtrl, ctrl);
    }
    // Reading CTRL clears COUNTFLAG, so each call tells whether the counter wrapped since the
    // previous call; a second call right after a true one returns false.
    bool systick_wrapped() { return read(st::kCtrl) & st::kCtrlCountFlag; }

    Machine machine;
};

TEST(CoreClock, ChargedCyclesTakeTheTimeOfTheRateNow) {
    CoreBench bench;
    for (uint64_t hz : {kMsis4MHz, kPll160MHz, uint64_t{48'000'000}}) {
        bench.machine.set_core_hz(hz);
        Picoseconds before = bench.machine.clock().now();
        // hz / 1000 cycles last one millisecond at any of these rates, 4000 cycles at 4 MHz for
        // one. The limit lies a full second ahead so that it can't cut the run short.
        bench.machine.run([&] { bench.machine.charge(hz / 1000); }, before + kPicosPerSecond);
        EXPECT_EQ(bench.machine.clock().now() - before, kPicosPerMilli) << hz;
    }
}

TEST(CoreClock, TheCycleCounterGoesOnAcrossARateChange) {
    CoreBench bench;
    bench.machine.set_core_hz(kMsis4MHz);
    bench.write(regs::debug::kDemcr, regs::debug::kDemcrTrcEna);
    bench.write(regs::dwt::kCtrl, regs::dwt::kCtrlCyccntEna);
    bench.wait(kPicosPerMilli);
    EXPECT_EQ(bench.read(regs::dwt::kCyccnt), 4000u);
    bench.machine.set_core_hz(kPll160MHz);
    // One millisecond has passed so far; a count worked out afresh from the whole time at the new
    // rate would read 160000 here.
    EXPECT_EQ(bench.read(regs::dwt::kCyccnt), 4000u) << "no jump at the switch";
    bench.wait(kPicosPerMilli);
    EXPECT_EQ(bench.read(regs::dwt::kCyccnt), 4000u + 160000u);
}

TEST(CoreClock, SysTickPeriodFollowsItsClock) {
    struct Case {
        const char* what;
        uint64_t hz;
        uint32_t load;
        uint32_t clock_source;
        // The expected period is (load + 1) divided by the counting clock: 160000 cycles at 4 MHz
        // give 40 ms, and 20000 cycles at 160 MHz / 8 = 20 MHz give 1 ms.
        Picoseconds period;
    } cases[] = {
        {"1 ms at the 4 MHz reset clock", kMsis4MHz, 3999, st::kCtrlClkSource, kPicosPerMilli},
        {"a load for 160 MHz run at 4 MHz: 40 ms", kMsis4MHz, 159999, st::kCtrlClkSource,
         40 * kPicosPerMilli},
        {"1 ms at 160 MHz", kPll160MHz, 159999, st::kCtrlClkSource, kPicosPerMilli},
        {"the reference clock is HCLK / 8", kPll160MHz, 19999, 0, kPicosPerMilli},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreBench bench;
        bench.machine.set_core_hz(c.hz);
        bench.start_systick(c.load, st::kCtrlEnable | c.clock_source);
        // Stopping one picosecond short and then adding it pins the wrap to the exact end of the
        // period.
        bench.wait(c.period - 1);
        EXPECT_FALSE(bench.systick_wrapped());
        bench.wait(1);
        EXPECT_TRUE(bench.systick_wrapped());
    }
}

TEST(CoreClock, SysTickCountsTheRestOfItsPeriodAtTheNewRate) {
    CoreBench bench;
    bench.machine.set_core_hz(kMsis4MHz);
    bench.start_systick(3999, st::kCtrlEnable | st::kCtrlClkSource);
    bench.wait(kPicosPerMilli / 2);
    // Half a millisecond at 4 MHz is 2000 cycles, so the count has gone from 3999 to 1999 and 2000
    // of the period's 4000 cycles are left.
    EXPECT_EQ(bench.read(st::kVal), 1999u);
    bench.machine.set_core_hz(kPll160MHz);
    EXPECT_EQ(bench.read(st::kVal), 1999u);
    constexpr Picoseconds kRest = 2000 * kPicosPerSecond / kPll160MHz; // 12.5 us
    bench.wait(kRest - 1);
    EXPECT_FALSE(bench.systick_wrapped());
    bench.wait(1);
    EXPECT_TRUE(bench.systick_wrapped());
    // The wrap read just above cleared the flag, so a true result from here on can only come from
    // the next period.
    bench.wait(4000 * kPicosPerSecond / kPll160MHz - 1);
    EXPECT_FALSE(bench.systick_wrapped()) << "the next period is 4000 cycles at 160 MHz";
    bench.wait(1);
    EXPECT_TRUE(bench.systick_wrapped());
}

} // namespace

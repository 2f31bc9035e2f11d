/*
 * Wraps core registers for timing, reset and low-power debugging; the cycle readings mean nothing
 * until the early set-up has started the counter, and turning them into time needs the current
 * HCLK.
 */
#include "targets/board/cortex/cortex.h"

#include "targets/board/clock/clock.h"

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/debug.h"
#include "platform/stm32u5/regs/dwt.h"
#include "platform/stm32u5/regs/icache.h"
#include "platform/stm32u5/regs/scb.h"

namespace {

constexpr uint32_t kDbgmcuCrStopStandby = regs::debug::kDbgmcuCrDbgStop | regs::debug::kDbgmcuCrDbgStandby;

} // namespace

void mavo_hal_cortex_init_early(void) {
    // The DWT registers answer only with trace enabled, so this bit comes before the counter is
    // zeroed and started.
    regs::set_bits(regs::debug::kDemcr, regs::debug::kDemcrTrcEna);
    bus_write32(regs::dwt::kCyccnt, 0);
    regs::set_bits(regs::dwt::kCtrl, regs::dwt::kCtrlCyccntEna);
    // The cache may still be invalidating after reset; it serves fetches once that is done.
    regs::set_bits(ICACHE_CR, ICACHE_CR_EN);
}

// The 32-bit count wraps, after about 27 s at 160 MHz, so intervals come from unsigned
// subtraction.
uint32_t mavo_hal_cpu_get_cycle_count(void) {
    return bus_read32(regs::dwt::kCyccnt);
}

// Follows the clock in use: 160 MHz gives 160, the 4 MHz reset clock gives 4.
uint32_t mavo_hal_cpu_get_cycles_per_us(void) {
    return mavo_hal_clock_get_freq(MavoHalClockSourceHclk) / 1000000u;
}

void mavo_hal_cortex_system_reset(void) {
    // The core ignores a write to AIRCR without the key.
    bus_write32(regs::scb::kAircr, regs::scb::kAircrVectKey | regs::scb::kAircrSysResetReq);
    // The reset takes effect at once; nothing runs after it.
    for (;;) {
        cortex_wfi();
    }
}

void mavo_hal_power_reset(void) {
    mavo_hal_cortex_system_reset();
}

void mavo_hal_debug_enable(void) {
    regs::set_bits(regs::debug::kDbgmcuCr, kDbgmcuCrStopStandby);
}

void mavo_hal_debug_disable(void) {
    regs::clear_bits(regs::debug::kDbgmcuCr, kDbgmcuCrStopStandby);
}

bool mavo_hal_debug_is_attached(void) {
    return (bus_read32(regs::debug::kDhcsr) & regs::debug::kDhcsrCDebugEn) != 0;
}

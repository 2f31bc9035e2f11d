#include "targets/board/cortex/cortex.h"

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"

namespace {

constexpr uint32_t kDwtCtrl = 0xE0001000;
constexpr uint32_t kDwtCyccnt = 0xE0001004;
constexpr uint32_t kDwtCtrlCyccntEna = 1u << 0;
constexpr uint32_t kScbAircr = 0xE000ED0C;
constexpr uint32_t kAircrSysResetReq = 0x05FA0004;
constexpr uint32_t kCoreDebugDhcsr = 0xE000EDF0;
constexpr uint32_t kDhcsrCDebugEn = 1u << 0;
constexpr uint32_t kCoreDebugDemcr = 0xE000EDFC;
constexpr uint32_t kDemcrTrcEna = 1u << 24;
constexpr uint32_t kDbgmcuCr = 0xE0044004;
constexpr uint32_t kDbgmcuCrStopStandby = (1u << 1) | (1u << 2);

} // namespace

void mavo_hal_cortex_init_early(void) {
    bus_write32(kCoreDebugDemcr, bus_read32(kCoreDebugDemcr) | kDemcrTrcEna);
    bus_write32(kDwtCyccnt, 0);
    bus_write32(kDwtCtrl, bus_read32(kDwtCtrl) | kDwtCtrlCyccntEna);
}

uint32_t mavo_hal_cpu_get_cycle_count(void) {
    return bus_read32(kDwtCyccnt);
}

uint32_t mavo_hal_cpu_get_cycles_per_us(void) {
    return MAVO_HAL_CORE_CLOCK_HZ / 1000000u;
}

void mavo_hal_cortex_system_reset(void) {
    bus_write32(kScbAircr, kAircrSysResetReq);
    // The reset takes effect at once; nothing runs after it.
    for (;;) {
        cortex_wfi();
    }
}

void mavo_hal_power_reset(void) {
    mavo_hal_cortex_system_reset();
}

void mavo_hal_debug_enable(void) {
    bus_write32(kDbgmcuCr, bus_read32(kDbgmcuCr) | kDbgmcuCrStopStandby);
}

void mavo_hal_debug_disable(void) {
    bus_write32(kDbgmcuCr, bus_read32(kDbgmcuCr) & ~kDbgmcuCrStopStandby);
}

bool mavo_hal_debug_is_attached(void) {
    return (bus_read32(kCoreDebugDhcsr) & kDhcsrCDebugEn) != 0;
}

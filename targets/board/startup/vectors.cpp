#include "targets/board/startup/vectors.h"

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/rcc.h"
#include "platform/stm32u5/regs/scb.h"

namespace {

namespace r = regs::rcc;

// HSEON, CSSON, HSEBYP, PLL1ON, PLL2ON, PLL3ON.
constexpr uint32_t kRccCrOscillatorsOff =
    r::kCrHseon | r::kCrCsson | r::kCrHsebyp | r::kCrPll1on | r::kCrPll2on | r::kCrPll3on;

// Every exception without a handler of its own.
void default_handler(void) {
    for (;;) {
        cortex_wfi();
    }
}

CortexHandler vectors[MAVO_HAL_VECTOR_COUNT];

} // namespace

void mavo_hal_vector_set(uint32_t exception_number, CortexHandler handler) {
    vectors[exception_number] = handler;
    cortex_set_vector_table(vectors, MAVO_HAL_VECTOR_COUNT);
}

void SystemInit(void) {
    regs::set_bits(regs::scb::kCpacr, regs::scb::kCpacrCp10Cp11Full);
    // Back to the reset clock tree: MSI as system clock, every other oscillator and PLL off.
    regs::set_bits(r::kCr, r::kCrMsison);
    bus_write32(r::kCfgr1, 0);
    bus_write32(r::kCfgr2, 0);
    bus_write32(r::kCfgr3, 0);
    regs::clear_bits(r::kCr, kRccCrOscillatorsOff);
    bus_write32(r::kCier, 0);

    for (uint32_t exception = 1; exception < MAVO_HAL_VECTOR_COUNT; exception++) {
        vectors[exception] = default_handler;
    }
    vectors[CortexExceptionReset] = Reset_Handler;
    cortex_set_vector_table(vectors, MAVO_HAL_VECTOR_COUNT);
}

#include "targets/board/startup/vectors.h"

#include "platform/stm32u5/core/bus.h"

namespace {

constexpr uint32_t kScbCpacr = 0xE000ED88;
constexpr uint32_t kCpacrCp10Cp11Full = 0xFu << 20;
constexpr uint32_t kRccCr = 0x46020C00;
constexpr uint32_t kRccCfgr1 = 0x46020C1C;
constexpr uint32_t kRccCfgr2 = 0x46020C20;
constexpr uint32_t kRccCfgr3 = 0x46020C24;
constexpr uint32_t kRccCier = 0x46020C50;
constexpr uint32_t kRccCrMsison = 1u << 0;
// HSEON, CSSON, HSEBYP, PLL1ON, PLL2ON, PLL3ON.
constexpr uint32_t kRccCrOscillatorsOff =
    (1u << 16) | (1u << 19) | (1u << 18) | (1u << 24) | (1u << 26) | (1u << 28);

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
    bus_write32(kScbCpacr, bus_read32(kScbCpacr) | kCpacrCp10Cp11Full);
    // Back to the reset clock tree: MSI as system clock, every other oscillator and PLL off.
    bus_write32(kRccCr, bus_read32(kRccCr) | kRccCrMsison);
    bus_write32(kRccCfgr1, 0);
    bus_write32(kRccCfgr2, 0);
    bus_write32(kRccCfgr3, 0);
    bus_write32(kRccCr, bus_read32(kRccCr) & ~kRccCrOscillatorsOff);
    bus_write32(kRccCier, 0);

    for (uint32_t exception = 1; exception < MAVO_HAL_VECTOR_COUNT; exception++) {
        vectors[exception] = default_handler;
    }
    vectors[CortexExceptionReset] = Reset_Handler;
    cortex_set_vector_table(vectors, MAVO_HAL_VECTOR_COUNT);
}

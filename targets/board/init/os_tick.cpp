#include "lib/runtime/log/log.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/bus.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/init/init.h"
#include "targets/board/startup/vectors.h"

namespace {

constexpr uint32_t kSysTickCtrl = 0xE000E010;
constexpr uint32_t kSysTickLoad = 0xE000E014;
constexpr uint32_t kSysTickVal = 0xE000E018;
constexpr uint32_t kSysTickCtrlEnableInterruptCoreClock = 7;
constexpr uint32_t kScbShprPendSv = 0xE000ED22;
constexpr uint32_t kScbShprSysTick = 0xE000ED23;
constexpr uint8_t kLowestPriority = 0xF0;

} // namespace

void mavo_hal_os_init(void) {
    // The switch and the tick run below every device interrupt.
    bus_write8(kScbShprPendSv, kLowestPriority);
    bus_write8(kScbShprSysTick, kLowestPriority);
    mavo_hal_vector_set(CortexExceptionPendSv, kernel_pendsv_handler);
    mavo_hal_vector_set(CortexExceptionSysTick, kernel_systick_handler);
    bus_write32(kSysTickLoad, MAVO_HAL_CORE_CLOCK_HZ / KERNEL_TICK_RATE_HZ - 1);
    bus_write32(kSysTickVal, 0);
    bus_write32(kSysTickCtrl, kSysTickCtrlEnableInterruptCoreClock);
    mavo_log_print_format(MavoLogLevelInfo, "MavoHalOs", "Init OK");
}

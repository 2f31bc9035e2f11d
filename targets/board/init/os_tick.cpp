/*
 * Sets up the kernel's time base: it installs the context-switch and tick handlers, then derives
 * the SysTick reload from the core clock. The reload step is separate so it can be repeated after
 * a clock change.
 */
#include "lib/runtime/log/log.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/nvic.h"
#include "platform/stm32u5/regs/scb.h"
#include "platform/stm32u5/regs/systick.h"
#include "targets/board/clock/clock.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/init/init.h"
#include "targets/board/startup/vectors.h"

namespace {

constexpr uint32_t kSysTickCtrlEnableInterruptCoreClock =
    regs::systick::kCtrlEnable | regs::systick::kCtrlTickInt | regs::systick::kCtrlClkSource;
constexpr uint8_t kLowestPriority = 0xFu << regs::nvic::kPriorityShift;

} // namespace

void mavo_hal_os_init(void) {
    // The switch and the tick run below every device interrupt.
    bus_write8(regs::scb::shpr_byte(CortexExceptionPendSv), kLowestPriority);
    bus_write8(regs::scb::shpr_byte(CortexExceptionSysTick), kLowestPriority);
    mavo_hal_vector_set(CortexExceptionPendSv, kernel_pendsv_handler);
    mavo_hal_vector_set(CortexExceptionSysTick, kernel_systick_handler);
    mavo_hal_os_tick_follow_clock();
    // Started last, once handler, priority and reload value are in place.
    bus_write32(regs::systick::kCtrl, kSysTickCtrlEnableInterruptCoreClock);
    mavo_log_print_format(MavoLogLevelInfo, "MavoHalOs", "Init OK");
}

void mavo_hal_os_tick_follow_clock(void) {
    // The counter runs from the reload value down through 0, hence the minus one: 160 MHz at 1000
    // Hz gives 159999.
    bus_write32(regs::systick::kLoad,
                mavo_hal_clock_get_freq(MavoHalClockSourceHclk) / KERNEL_TICK_RATE_HZ - 1);
    // Writing the counter clears it, so the next period starts from the new reload value.
    bus_write32(regs::systick::kVal, 0);
}

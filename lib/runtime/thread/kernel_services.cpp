/*
 * Gives drivers one set of tick, delay and critical-section calls that work out for themselves
 * which context they run in. The interrupt-or-masked test picks the tick call and, with the
 * scheduler state, decides whether a millisecond delay blocks or spins. Critical sections hand the
 * path chosen on entry back to the caller in a record, so no shared state is kept and exit must
 * get that same record.
 */
#include "lib/runtime/thread/kernel_services.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/common/status.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"
#include "targets/board/cortex/cortex.h"

bool mavo_kernel_is_irq_or_masked(void) {
    if (cortex_get_ipsr() != 0) {
        return true;
    }
    if (!kernel_scheduler_started()) {
        return false;
    }
    return cortex_get_primask() != 0;
}

bool mavo_kernel_is_running(void) {
    return kernel_scheduler_started();
}

uint32_t mavo_get_tick(void) {
    return mavo_kernel_is_irq_or_masked() ? kernel_get_tick_count_from_isr() : kernel_get_tick_count();
}

uint32_t mavo_ms_to_ticks(uint32_t milliseconds) {
    return milliseconds;
}

void mavo_delay_tick(uint32_t ticks) {
    mavo_check(!mavo_kernel_is_irq_or_masked());
    mavo_check(kernel_task_get_current() != kernel_task_get_idle());
    if (ticks == 0) {
        kernel_yield();
    } else {
        kernel_task_delay(ticks);
    }
}

void mavo_delay_ms(uint32_t milliseconds) {
    if (mavo_kernel_is_running() && !mavo_kernel_is_irq_or_masked()) {
        // The extra tick makes up for the part of the current tick that has already gone.
        bool exact = milliseconds == 0 || milliseconds >= MavoWaitForever - 1;
        // For example, 5 ms blocks for 6 ticks. Adding one to MavoWaitForever - 1 would turn a
        // finite delay into an endless one, and 0 must stay a yield.
        mavo_delay_tick(exact ? milliseconds : milliseconds + 1);
        return;
    }
    for (uint32_t ms = 0; ms < milliseconds; ms++) {
        mavo_delay_us(1000);
    }
}

void mavo_delay_us(uint32_t microseconds) {
    uint32_t start = mavo_hal_cpu_get_cycle_count();
    uint32_t cycles_per_us = mavo_hal_cpu_get_cycles_per_us();
    // Keeps the product below from overflowing. At 160 cycles per microsecond the argument must be
    // below 26,843,545, about 26.8 seconds.
    mavo_check(microseconds < 0xFFFFFFFFu / cycles_per_us);
    uint32_t cycles = microseconds * cycles_per_us;
    // Unsigned subtraction stays right across a counter wrap: from 0xFFFFFFF0 to 0x10 is 0x20
    // cycles.
    while (mavo_hal_cpu_get_cycle_count() - start < cycles) {
    }
}

__MavoCriticalInfo __mavo_critical_enter(void) {
    __MavoCriticalInfo info = {};
    info.from_isr = cortex_get_ipsr() != 0 || cortex_get_primask() != 0;
    info.kernel_running = kernel_scheduler_started();
    if (info.from_isr) {
        info.isrm = kernel_set_interrupt_mask();
    } else if (info.kernel_running) {
        kernel_enter_critical();
    } else {
        cortex_disable_irq();
    }
    return info;
}

void __mavo_critical_exit(__MavoCriticalInfo info) {
    if (info.from_isr) {
        kernel_clear_interrupt_mask(info.isrm);
    } else if (info.kernel_running) {
        kernel_exit_critical();
    } else {
        // A section nested inside this one saw PRIMASK set and took the mask path, so only the
        // outermost exit enables interrupts again.
        cortex_enable_irq();
    }
}

/*
 * Busy-waits against a deadline counted in processor cycles. The microsecond timeout is converted
 * once at creation, so an expiry test only subtracts and compares.
 */
#include "lib/toolbox/precise_timer/precise_timer.h"

#include "lib/runtime/check/check.h"
#include "targets/board/cortex/cortex.h"

PreciseTimer precise_timer_create(uint32_t timeout_us) {
    uint32_t cycles_per_us = mavo_hal_cpu_get_cycles_per_us();
    // Keeps the product below within 32 bits: at 64 cycles per microsecond, timeout_us must be
    // under 67108863.
    mavo_check(timeout_us < UINT32_MAX / cycles_per_us);
    PreciseTimer timer = {mavo_hal_cpu_get_cycle_count(), timeout_us * cycles_per_us};
    return timer;
}

bool precise_timer_is_expired(PreciseTimer timer) {
    // Unsigned difference: right across one wrap of the counter.
    return (uint32_t)(mavo_hal_cpu_get_cycle_count() - timer.start) >= timer.timeout_cycles;
}

bool precise_timer_wait_for(PreciseTimer timer, TimerConditionCallback condition_cb, void* context) {
    mavo_check(condition_cb);
    for (;;) {
        bool condition = condition_cb(context);
        // Read after the condition, so a condition that turns true too late still counts as a
        // time-out.
        bool expired = precise_timer_is_expired(timer);
        if (condition || expired) {
            return condition && !expired;
        }
    }
}

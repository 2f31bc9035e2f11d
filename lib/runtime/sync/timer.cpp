#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/thread.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"

struct MavoTimer {
    KernelTimerStatic container; // first: the kernel handle is the object's address
    MavoTimerCallback cb_func;
    void* cb_context;
};

// Runs on the kernel's timer task.
static void mavo_timer_expired(KernelTimerHandle handle) {
    MavoTimer* timer = (MavoTimer*)kernel_timer_get_id(handle);
    timer->cb_func(timer->cb_context);
}

MavoTimer* mavo_timer_alloc(MavoTimerCallback func, MavoTimerType type, void* context) {
    mavo_check(func);
    mavo_check(type == MavoTimerTypeOnce || type == MavoTimerTypePeriodic);
    mavo_check(!mavo_kernel_is_irq_or_masked());
    MavoTimer* timer = (MavoTimer*)malloc(sizeof(MavoTimer));
    timer->cb_func = func;
    timer->cb_context = context;
    // The period is set by every start; the kernel only needs a valid one until then.
    KernelTimerHandle handle = kernel_timer_create_static(NULL, 1, type == MavoTimerTypePeriodic, timer,
                                                          mavo_timer_expired, &timer->container);
    mavo_check(handle == &timer->container);
    return timer;
}

MavoStatus mavo_timer_start(MavoTimer* timer, uint32_t ticks) {
    mavo_check(timer);
    mavo_check(ticks != MavoWaitForever);
    mavo_check(cortex_get_ipsr() == 0);
    // Changing the period starts the timer, and restarts a running one from now.
    if (!kernel_timer_change_period(&timer->container, ticks, MavoWaitForever))
        return MavoStatusErrorResource;
    return MavoStatusOk;
}

MavoStatus mavo_timer_stop(MavoTimer* timer) {
    mavo_check(timer);
    mavo_check(cortex_get_ipsr() == 0);
    mavo_check(kernel_timer_stop(&timer->container, MavoWaitForever));
    return MavoStatusOk;
}

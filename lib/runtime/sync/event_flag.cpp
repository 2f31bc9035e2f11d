#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/sync/sync_operation.h"
#include "lib/runtime/thread/thread.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"

struct MavoEventFlag {
    KernelEventGroupStatic container; // first: the kernel handle is the object's address
    MavoEventLoopLink event_loop_link;
};

#define MAVO_EVENT_FLAG_INVALID_BITS (~KERNEL_EVENT_BITS_MASK)

MavoEventFlag* mavo_event_flag_alloc(void) {
    mavo_check(cortex_get_ipsr() == 0);
    MavoEventFlag* flag = (MavoEventFlag*)malloc(sizeof(MavoEventFlag));
    mavo_check(kernel_event_group_create_static(&flag->container) == &flag->container);
    return flag;
}

void mavo_event_flag_free(MavoEventFlag* flag) {
    mavo_check(flag);
    sync_check_free(&flag->event_loop_link);
    free(flag);
}

uint32_t mavo_event_flag_set(MavoEventFlag* flag, uint32_t flags) {
    mavo_check(flag);
    mavo_check((flags & MAVO_EVENT_FLAG_INVALID_BITS) == 0);
    // One critical section around the change and its notification, so an event loop sees both or neither.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    uint32_t result;
    if (cortex_get_ipsr() != 0) {
        bool woken = false;
        result = kernel_event_group_set_bits_from_isr(&flag->container, flags, &woken)
                     ? flags
                     : MavoFlagErrorResource;
        kernel_yield_from_isr(woken);
    } else {
        result = kernel_event_group_set_bits(&flag->container, flags);
    }
    if ((result & MavoFlagError) == 0 && (result & flags) != 0)
        mavo_event_loop_link_notify(&flag->event_loop_link, MavoEventLoopEventIn);
    __mavo_critical_exit(critical);
    return result;
}

uint32_t mavo_event_flag_clear(MavoEventFlag* flag, uint32_t flags) {
    mavo_check(flag);
    mavo_check((flags & MAVO_EVENT_FLAG_INVALID_BITS) == 0);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    uint32_t result;
    if (cortex_get_ipsr() != 0) {
        result = kernel_event_group_get_bits(&flag->container);
        if (kernel_event_group_clear_bits_from_isr(&flag->container, flags))
            kernel_yield_from_isr(true); // the timer task does the clearing
        else
            result = MavoFlagErrorResource;
    } else {
        result = kernel_event_group_clear_bits(&flag->container, flags);
    }
    if ((result & MavoFlagError) == 0 && (result & flags) != 0)
        mavo_event_loop_link_notify(&flag->event_loop_link, MavoEventLoopEventOut);
    __mavo_critical_exit(critical);
    return result;
}

uint32_t mavo_event_flag_wait(MavoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout) {
    mavo_check(flag);
    mavo_check(cortex_get_ipsr() == 0);
    mavo_check((flags & MAVO_EVENT_FLAG_INVALID_BITS) == 0);
    bool wait_all = (options & MavoFlagWaitAll) != 0;
    bool clear = (options & MavoFlagNoClear) == 0;
    uint32_t bits = kernel_event_group_wait_bits(&flag->container, flags, clear, wait_all, timeout);
    bool met = wait_all ? (bits & flags) == flags : (bits & flags) != 0;
    if (!met)
        return timeout != 0 ? MavoFlagErrorTimeout : MavoFlagErrorResource;
    mavo_event_loop_link_notify(&flag->event_loop_link, MavoEventLoopEventOut);
    return bits;
}

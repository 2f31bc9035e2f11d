/*
 * Gives threads exclusive ownership through a kernel mutex, either plain or recursive. The type
 * chosen at allocation is stored in the object, because acquire and release must use the kernel
 * calls that match the way it was created. Both report to the event-loop link after the kernel
 * call has succeeded: taking signals Out, giving back signals In. Interrupts get an error status
 * from these two, but may ask for the owner.
 */
#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/sync/sync_operation.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"

struct MavoMutex {
    KernelQueueStatic container; // first: the kernel handle is the object's address
    MavoEventLoopLink event_loop_link;
    MavoMutexType type; // recursive mutexes use the counting take and give
};

MavoMutex* mavo_mutex_alloc(MavoMutexType type) {
    mavo_check(cortex_get_ipsr() == 0);
    MavoMutex* mutex = (MavoMutex*)malloc(sizeof(MavoMutex));
    KernelQueueHandle handle = NULL;
    if (type == MavoMutexTypeNormal) {
        handle = kernel_mutex_create_static(&mutex->container);
    } else if (type == MavoMutexTypeRecursive) {
        handle = kernel_mutex_create_recursive_static(&mutex->container);
    } else {
        mavo_crash(NULL);
    }
    // Catches a creation that failed, since its handle would not be the container's address.
    mavo_check(handle == &mutex->container);
    mutex->type = type;
    return mutex;
}

void mavo_mutex_free(MavoMutex* mutex) {
    mavo_check(mutex);
    // Must come before free: a loop still subscribed through the link would be left pointing into
    // released memory.
    sync_check_free(&mutex->event_loop_link);
    free(mutex);
}

MavoStatus mavo_mutex_acquire(MavoMutex* mutex, uint32_t timeout) {
    mavo_check(mutex);
    if (cortex_get_ipsr() != 0)
        return MavoStatusErrorISR;
    bool taken = mutex->type == MavoMutexTypeRecursive
                     ? kernel_mutex_take_recursive(&mutex->container, timeout)
                     : kernel_mutex_take(&mutex->container, timeout);
    // With a timeout of 0 nothing was waited for, so a held mutex is reported as a missing
    // resource and not as a timeout.
    if (!taken)
        return timeout != 0 ? MavoStatusErrorTimeout : MavoStatusErrorResource;
    mavo_event_loop_link_notify(&mutex->event_loop_link, MavoEventLoopEventOut);
    return MavoStatusOk;
}

MavoStatus mavo_mutex_release(MavoMutex* mutex) {
    mavo_check(mutex);
    if (cortex_get_ipsr() != 0)
        return MavoStatusErrorISR;
    // Only the holder may release; asked first so that a stranger's release never reaches the kernel.
    if (kernel_mutex_get_holder(&mutex->container) != kernel_task_get_current())
        return MavoStatusErrorResource;
    bool given = mutex->type == MavoMutexTypeRecursive ? kernel_mutex_give_recursive(&mutex->container)
                                                       : kernel_mutex_give(&mutex->container);
    if (!given)
        return MavoStatusErrorResource;
    mavo_event_loop_link_notify(&mutex->event_loop_link, MavoEventLoopEventIn);
    return MavoStatusOk;
}

// For a thread the answer is a snapshot: another thread may take or release the mutex before the
// caller uses it.
MavoThreadId mavo_mutex_get_owner(MavoMutex* mutex) {
    mavo_check(mutex);
    KernelTaskHandle holder = mavo_kernel_is_irq_or_masked()
                                  ? kernel_mutex_get_holder_from_isr(&mutex->container)
                                  : kernel_mutex_get_holder(&mutex->container);
    return (MavoThreadId)holder;
}

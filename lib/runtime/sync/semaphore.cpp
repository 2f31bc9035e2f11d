/*
 * Counts available units in a kernel semaphore that threads and interrupts can take and give.
 * Acquire and release each pass an operation table to sync_queue_run, which runs the fitting form,
 * maps failures to a status and notifies the event-loop link. Count is what can still be taken and
 * space is what can still be given; together they make up max_count and answer the event loop's
 * level queries.
 */
#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/sync/sync_operation.h"
#include "lib/runtime/thread/thread.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"

struct MavoSemaphore {
    KernelQueueStatic container; // first: the kernel handle is the object's address
    MavoEventLoopLink event_loop_link;
    uint32_t max_count; // for the free space the kernel does not report
};

namespace {

// The unnamed item parameter exists to fit the table shared with message queues; a semaphore moves
// no data, so its callers pass NULL.
bool semaphore_take_from_isr(KernelQueueHandle semaphore, void*, bool* woken) {
    return kernel_semaphore_take_from_isr(semaphore, woken);
}

bool semaphore_take_from_thread(KernelQueueHandle semaphore, void*, uint32_t timeout) {
    return kernel_semaphore_take(semaphore, timeout);
}

bool semaphore_give_from_isr(KernelQueueHandle semaphore, void*, bool* woken) {
    return kernel_semaphore_give_from_isr(semaphore, woken);
}

// A give never waits.
bool semaphore_give_from_thread(KernelQueueHandle semaphore, void*, uint32_t) {
    return kernel_semaphore_give(semaphore);
}

// Taking a unit makes room for a give, hence Out; giving one makes something to take, hence In.
const SyncQueueOperation semaphore_take = {semaphore_take_from_isr, semaphore_take_from_thread,
                                           MavoEventLoopEventOut};
const SyncQueueOperation semaphore_give = {semaphore_give_from_isr, semaphore_give_from_thread,
                                           MavoEventLoopEventIn};

} // namespace

MavoSemaphore* mavo_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    mavo_check(max_count != 0);
    // Also limits the one-slot kind to a start of 0 or 1, the two cases handled below.
    mavo_check(initial_count <= max_count);
    mavo_check(cortex_get_ipsr() == 0);
    MavoSemaphore* semaphore = (MavoSemaphore*)malloc(sizeof(MavoSemaphore));
    KernelQueueHandle handle;
    if (max_count == 1) {
        // The one-slot kind is created empty and given once when it starts available.
        handle = kernel_semaphore_create_binary_static(&semaphore->container);
        // The give happens inside mavo_check, so the check must always evaluate its argument. A
        // failed creation skips the give and is caught by the handle check further down.
        if (handle && initial_count == 1)
            mavo_check(kernel_semaphore_give(handle));
    } else {
        handle = kernel_semaphore_create_counting_static(max_count, initial_count, &semaphore->container);
    }
    mavo_check(handle == &semaphore->container);
    semaphore->max_count = max_count;
    return semaphore;
}

MavoStatus mavo_semaphore_acquire(MavoSemaphore* semaphore, uint32_t timeout) {
    mavo_check(semaphore);
    return sync_queue_run(&semaphore_take, &semaphore->container, &semaphore->event_loop_link, NULL, timeout,
                          cortex_get_ipsr() != 0);
}

MavoStatus mavo_semaphore_release(MavoSemaphore* semaphore) {
    mavo_check(semaphore);
    // The timeout of 0 passes the interrupt path's no-timeout rule, and makes a give beyond
    // max_count come back as MavoStatusErrorResource, never as a timeout.
    return sync_queue_run(&semaphore_give, &semaphore->container, &semaphore->event_loop_link, NULL, 0,
                          cortex_get_ipsr() != 0);
}

uint32_t mavo_semaphore_get_count(MavoSemaphore* semaphore) {
    mavo_check(semaphore);
    // The semaphore is a kernel queue underneath, so its count in an interrupt is the number of
    // waiting messages.
    if (mavo_kernel_is_irq_or_masked())
        return kernel_queue_messages_waiting_from_isr(&semaphore->container);
    return kernel_semaphore_get_count(&semaphore->container);
}

uint32_t mavo_semaphore_get_space(MavoSemaphore* semaphore) {
    mavo_check(semaphore);
    if (!mavo_kernel_is_irq_or_masked())
        return semaphore->max_count - kernel_semaphore_get_count(&semaphore->container);
    // Interrupts stay masked while the count is read. With a max_count of 5 and 2 units available,
    // the space is 3.
    uint32_t mask = kernel_set_interrupt_mask();
    uint32_t space = semaphore->max_count - kernel_queue_messages_waiting_from_isr(&semaphore->container);
    kernel_clear_interrupt_mask(mask);
    return space;
}

MavoEventLoopLink* mavo_semaphore_event_loop_get_link(MavoEventLoopObject* object) {
    MavoSemaphore* semaphore = (MavoSemaphore*)object;
    mavo_check(semaphore);
    return &semaphore->event_loop_link;
}

// Expects exactly one of In or Out; a combination of the two matches neither test and is fatal.
bool mavo_semaphore_event_loop_get_level(MavoEventLoopObject* object, MavoEventLoopEvent event) {
    MavoSemaphore* semaphore = (MavoSemaphore*)object;
    mavo_check(semaphore);
    if (event == MavoEventLoopEventIn)
        return mavo_semaphore_get_count(semaphore) > 0;
    if (event == MavoEventLoopEventOut)
        return mavo_semaphore_get_space(semaphore) > 0;
    mavo_crash(NULL);
}

const MavoEventLoopContract mavo_semaphore_event_loop_contract = {
    .get_link = mavo_semaphore_event_loop_get_link,
    .get_level = mavo_semaphore_event_loop_get_level,
};

/*
 * Runs one queue operation for the primitives in its interrupt or thread form, and holds the
 * checks made before one is freed. A failure returns early, so the event loop hears only of
 * successes.
 */
#include "lib/runtime/sync/sync_operation.h"

#include "lib/runtime/check/check.h"
#include "platform/stm32u5/core/cortex.h"

MavoStatus sync_queue_run(const SyncQueueOperation* operation, KernelQueueHandle queue,
                          MavoEventLoopLink* link, void* item, uint32_t timeout, bool from_isr) {
    if (from_isr) {
        // Rejected before the queue is touched, as an interrupt cannot wait.
        if (timeout != 0)
            return MavoStatusErrorParameter;
        bool woken = false;
        if (!operation->from_isr(queue, item, &woken))
            return MavoStatusErrorResource;
        kernel_yield_from_isr(woken);
    } else if (!operation->from_thread(queue, item, timeout)) {
        return timeout != 0 ? MavoStatusErrorTimeout : MavoStatusErrorResource;
    }
    mavo_event_loop_link_notify(link, operation->signals);
    return MavoStatusOk;
}

void sync_check_free(const MavoEventLoopLink* link) {
    mavo_check(cortex_get_ipsr() == 0);
    // Either field being set means a loop is still subscribed for that direction.
    mavo_check(link->item_in == NULL);
    mavo_check(link->item_out == NULL);
}

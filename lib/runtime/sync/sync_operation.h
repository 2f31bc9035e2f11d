#pragma once
// A kernel operation on a queue-backed primitive in its two forms, and the one choice between them that every
// primitive makes the same way.

#include <stdbool.h>
#include <stdint.h>

#include "lib/runtime/common/status.h"
#include "lib/runtime/event_loop/event_loop_link.h"
#include "platform/kernel/kernel.h"

typedef struct {
    // Never blocks; sets *woken when a task of higher priority became ready.
    bool (*from_isr)(KernelQueueHandle queue, void* item, bool* woken);
    bool (*from_thread)(KernelQueueHandle queue, void* item, uint32_t timeout);
    MavoEventLoopEvent signals; // what a success makes the object for a watching loop: readable or writable
} SyncQueueOperation;

// From an interrupt only without a timeout, switching on the handler's exit to a task it woke; from a thread
// waiting up to the timeout, which a failure then names. A success is told to the loop on the link.
MavoStatus sync_queue_run(const SyncQueueOperation* operation, KernelQueueHandle queue,
                          MavoEventLoopLink* link, void* item, uint32_t timeout, bool from_isr);

// What freeing a primitive asks: a thread does it, and no event loop still watches it.
void sync_check_free(const MavoEventLoopLink* link);

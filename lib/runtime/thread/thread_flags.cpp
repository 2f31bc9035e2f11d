// Thread flags: bits 0-30 of the task's notification value at the thread-flags index.
#include "lib/runtime/thread/thread.h"

#include "lib/runtime/thread/thread_internal.h"
#include "platform/stm32u5/core/cortex.h"

// Flags with bit 31 are refused because a result carrying that bit reads as an error. The answer
// is computed from the value before the call, so it can include bits the woken thread has already
// cleared.
uint32_t mavo_thread_flags_set(MavoThreadId thread_id, uint32_t flags) {
    if (thread_id == NULL || (flags & MavoFlagError) != 0) {
        return MavoFlagErrorParameter;
    }
    KernelTaskHandle task = (KernelTaskHandle)thread_id;
    uint32_t previous = 0;
    if (cortex_get_ipsr() != 0) {
        bool woken = false;
        kernel_task_notify_from_isr(task, MAVO_THREAD_FLAGS_NOTIFY_INDEX, flags, KernelNotifySetBits,
                                    &previous, &woken);
        // Asks for a task switch on leaving the interrupt if the notification woke a task that
        // should run first.
        kernel_yield_from_isr(woken);
    } else {
        kernel_task_notify(task, MAVO_THREAD_FLAGS_NOTIFY_INDEX, flags, KernelNotifySetBits, &previous);
    }
    return previous | flags;
}

uint32_t mavo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout) {
    if (cortex_get_ipsr() != 0) {
        return MavoFlagErrorISR;
    }
    if ((flags & MavoFlagError) != 0) {
        return MavoFlagErrorParameter;
    }
    // Only the requested bits are consumed; others stay pending for a later wait.
    uint32_t clear_on_exit = (options & MavoFlagNoClear) ? 0 : flags;
    uint32_t start = kernel_get_tick_count();
    uint32_t result = 0;
    uint32_t remaining = timeout;
    for (;;) {
        uint32_t notified = 0;
        if (!kernel_task_notify_wait(MAVO_THREAD_FLAGS_NOTIFY_INDEX, 0, clear_on_exit, &notified,
                                     remaining)) {
            return timeout != 0 ? MavoFlagErrorTimeout : MavoFlagErrorResource;
        }
        // Each wake clears the requested bits, so those seen earlier are gathered here. Waiting
        // for all of 0x3, a wake with 0x1 leaves 0x1, and a later 0x2 completes 0x3.
        result = (result & flags) | notified;
        bool done = (options & MavoFlagWaitAll) ? (result & flags) == flags : (result & flags) != 0;
        if (done) {
            return result;
        }
        if (timeout == 0) {
            return MavoFlagErrorResource;
        }
        if (timeout != MavoWaitForever) {
            uint32_t elapsed = kernel_get_tick_count() - start;
            // Wakes with too few flags must not restart the timeout: of 100 ticks, 70 remain after
            // 30.
            remaining = elapsed < timeout ? timeout - elapsed : 0;
        }
    }
}

/*
 * Puts a thread to sleep on its notification bits and runs the queued work when they wake it.
 * Producers first store their work in the loop inside a critical section and then set a bit,
 * because the bit carries no data and the loop may wake at once. Each pass takes all pending loop
 * bits together, looks at stop first, then runs the handlers in a fixed order and ends with
 * expired timers or the tick. The sleep lasts no longer than the nearest timer or tick deadline.
 * Allocation, setup, run and free must happen on the same thread.
 */
#include "lib/runtime/event_loop/event_loop.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop_internal.h"
#include "lib/runtime/log/log.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"

#define TAG "MavoEventLoop"

void mavo_event_loop_notify_thread(MavoThreadId thread_id, uint32_t flags) {
    KernelTaskHandle task = (KernelTaskHandle)thread_id;
    // Masked interrupts also take the interrupt variant, not only real handlers. Bits are OR-ed
    // in, so several notifications before the loop wakes merge into one.
    if (mavo_kernel_is_irq_or_masked()) {
        bool woken = false;
        kernel_task_notify_from_isr(task, MAVO_EVENT_LOOP_NOTIFY_INDEX, flags, KernelNotifySetBits, NULL,
                                    &woken);
        kernel_yield_from_isr(woken);
    } else {
        kernel_task_notify(task, MAVO_EVENT_LOOP_NOTIFY_INDEX, flags, KernelNotifySetBits, NULL);
    }
}

void mavo_event_loop_check_owner(const MavoEventLoop* loop) {
    mavo_check(loop);
    mavo_check(loop->thread_id == mavo_thread_get_current_id());
}

// Takes whatever bits are pending on the caller's loop index without waiting; 0 when none.
static uint32_t mavo_event_loop_take_pending_flags(void) {
    uint32_t value = 0;
    if (!kernel_task_notify_wait(MAVO_EVENT_LOOP_NOTIFY_INDEX, UINT32_MAX, UINT32_MAX, &value, 0))
        return 0;
    return value;
}

MavoEventLoop* mavo_event_loop_alloc(void) {
    mavo_check(cortex_get_ipsr() == 0);
    MavoThread* thread = mavo_thread_get_current();
    mavo_check(thread);
    MavoEventLoop* loop = (MavoEventLoop*)malloc(sizeof(MavoEventLoop));
    loop->thread_id = mavo_thread_get_id(thread);
    mavo_event_loop_list_init(&loop->waiting_list);
    mavo_event_loop_list_init(&loop->timer_list);
    mavo_event_loop_list_init(&loop->timer_queue);
    // A loop that lived on this thread before may have left bits behind.
    mavo_event_loop_take_pending_flags();
    // A signal callback the thread already has stays in place; this loop then gets no Exit signal
    // through its own hook.
    if (mavo_thread_get_signal_callback(thread) == NULL)
        mavo_thread_set_signal_callback(thread, mavo_event_loop_signal_callback, loop);
    return loop;
}

void mavo_event_loop_free(MavoEventLoop* loop) {
    mavo_event_loop_check_owner(loop);
    mavo_check(loop->state == MavoEventLoopStateStopped);
    MavoThread* thread = mavo_thread_get_current();
    // Only the loop's own hook is taken away, a callback set by someone else is kept.
    if (mavo_thread_get_signal_callback(thread) == mavo_event_loop_signal_callback)
        mavo_thread_set_signal_callback(thread, NULL, NULL);
    // Freeing a timer only queues a request, so requests are applied here first; otherwise a timer
    // freed just before would still be in the list and fail the check below.
    mavo_event_loop_timers_apply_requests(loop);
    mavo_check(mavo_event_loop_list_is_empty(&loop->timer_list));
    mavo_check(mavo_event_loop_list_is_empty(&loop->waiting_list));
    // An item left in the map would stay in its object's link and be notified after the loop is gone.
    mavo_check(loop->tree.count == 0);
    mavo_event_loop_map_release(&loop->tree);
    // Callbacks still pending are dropped without being run. The queue is walked without a
    // critical section, so no other thread may still be posting to this loop.
    for (MavoEventLoopPendingEntry* entry = loop->pending_queue.head; entry;) {
        MavoEventLoopPendingEntry* next = entry->next;
        free(entry);
        entry = next;
    }
    uint32_t flags = mavo_event_loop_take_pending_flags();
    if (flags)
        mavo_log_print_format(MavoLogLevelDebug, TAG, "Some events were not processed: 0x%lx",
                              (unsigned long)flags);
    free(loop);
}

static void mavo_event_loop_process_pending(MavoEventLoop* loop) {
    for (;;) {
        // Only the unlinking is guarded; the callback runs outside the critical section and may
        // pend further callbacks, which are run in this same call.
        __MavoCriticalInfo critical = __mavo_critical_enter();
        MavoEventLoopPendingEntry* entry = loop->pending_queue.head;
        if (entry) {
            loop->pending_queue.head = entry->next;
            // The tail must be cleared with the last entry, or the next pend would link its entry
            // to freed memory.
            if (!entry->next)
                loop->pending_queue.tail = NULL;
        }
        __mavo_critical_exit(critical);
        if (!entry)
            return;
        entry->callback(entry->context);
        free(entry);
    }
}

static void mavo_event_loop_process_custom(MavoEventLoop* loop) {
    // Without a callback the bits stay stored, and setting a callback later raises the flag again.
    if (!loop->custom.callback)
        return;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // Read and clear form one step, so a bit set meanwhile is not lost. Bits 0x1 and 0x4 set
    // before this point arrive as 0x5; the notification belonging to bits already taken can still
    // follow and gives a callback with events 0.
    uint32_t events = loop->custom.events;
    loop->custom.events = 0;
    __mavo_critical_exit(critical);
    loop->custom.callback(events, loop->custom.context);
}

static void mavo_event_loop_process_tick(MavoEventLoop* loop) {
    MavoEventLoopTick* tick = &loop->tick;
    if (!tick->callback)
        return;
    // Unsigned subtraction holds across a counter wrap. With interval 100, prev_time 1000 and now
    // 1350 the tick fires in this pass and moves prev_time to 1100; two more ticks bring it to
    // 1300, and 50 ticks of waiting remain.
    if (kernel_get_tick_count() - tick->prev_time < tick->interval)
        return;
    // Advanced by one interval, not to now: a late loop catches up one tick per pass.
    tick->prev_time += tick->interval;
    tick->callback(tick->callback_context);
}

// The shorter deadline wins: 40 ticks to a timer and 70 to the tick give 40. A tick already due
// gives 0, so the loop does not sleep.
static uint32_t mavo_event_loop_wait_time(MavoEventLoop* loop) {
    uint32_t wait = mavo_event_loop_timers_wait_time(loop);
    const MavoEventLoopTick* tick = &loop->tick;
    if (tick->callback) {
        uint32_t tick_wait =
            mavo_event_loop_time_remaining(tick->interval, tick->prev_time, kernel_get_tick_count());
        if (tick_wait < wait)
            wait = tick_wait;
    }
    return wait;
}

void mavo_event_loop_run(MavoEventLoop* loop) {
    mavo_event_loop_check_owner(loop);
    // The period restarts here, so time spent before run is not made up by a burst of ticks.
    if (loop->tick.callback)
        loop->tick.prev_time = kernel_get_tick_count();
    loop->state = MavoEventLoopStateRunning;
    for (;;) {
        uint32_t flags = 0;
        // Nothing is cleared on entry, so bits set before the wait are still seen; on exit only
        // the loop's own bits are cleared. A timeout leaves flags at 0, and the pass then serves
        // just timers and tick.
        if (kernel_task_notify_wait(MAVO_EVENT_LOOP_NOTIFY_INDEX, 0, MavoEventLoopFlagAll, &flags,
                                    mavo_event_loop_wait_time(loop)))
            flags &= MavoEventLoopFlagAll;
        else
            flags = 0;
        if (flags & MavoEventLoopFlagStop) {
            loop->state = MavoEventLoopStateStopped;
            // Work that arrived with the stop is kept for the next run rather than lost.
            if (flags & ~MavoEventLoopFlagStop)
                mavo_event_loop_notify_thread(loop->thread_id, flags & ~MavoEventLoopFlagStop);
            return;
        }
        if (flags & MavoEventLoopFlagEvent)
            mavo_event_loop_process_waiting(loop);
        if (flags & MavoEventLoopFlagTimer)
            mavo_event_loop_timers_apply_requests(loop);
        if (flags & MavoEventLoopFlagPending)
            mavo_event_loop_process_pending(loop);
        if (flags & MavoEventLoopFlagCustom)
            mavo_event_loop_process_custom(loop);
        // The tick is skipped when this call answers true. Its prev_time is then unchanged, so a
        // due tick makes the next wait 0 and gets its turn in a later pass.
        if (!mavo_event_loop_timers_fire_expired(loop))
            mavo_event_loop_process_tick(loop);
    }
}

// Only sets a bit and does not wait for run to return. If the loop is not running the bit stays,
// and the next run returns in its first pass.
void mavo_event_loop_stop(MavoEventLoop* loop) {
    mavo_check(loop);
    mavo_event_loop_notify_thread(loop->thread_id, MavoEventLoopFlagStop);
}

void mavo_event_loop_tick_set(MavoEventLoop* loop, uint32_t interval, MavoEventLoopTickCallback callback,
                              void* context) {
    mavo_event_loop_check_owner(loop);
    // With interval 0 the tick would be due in every pass and the loop would never sleep.
    mavo_check(callback == NULL || interval != 0);
    loop->tick.interval = interval;
    loop->tick.prev_time = kernel_get_tick_count();
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
}

void mavo_event_loop_set_custom_event_callback(MavoEventLoop* loop, MavoEventLoopCustomCallback callback,
                                               void* context) {
    mavo_event_loop_check_owner(loop);
    mavo_check(callback);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    loop->custom.callback = callback;
    loop->custom.context = context;
    // The notification for bits set earlier may have been used up while there was no callback, so
    // it is raised again.
    bool pending = loop->custom.events != 0;
    __mavo_critical_exit(critical);
    if (pending)
        mavo_event_loop_notify_thread(loop->thread_id, MavoEventLoopFlagCustom);
}

void mavo_event_loop_set_custom_event(MavoEventLoop* loop, uint32_t events) {
    mavo_check(loop);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    loop->custom.events |= events;
    __mavo_critical_exit(critical);
    mavo_event_loop_notify_thread(loop->thread_id, MavoEventLoopFlagCustom);
}

void mavo_event_loop_pend_callback(MavoEventLoop* loop, MavoEventLoopPendingCallback callback,
                                   void* context) {
    mavo_check(loop);
    mavo_check(callback);
    mavo_check(cortex_get_ipsr() == 0);
    MavoEventLoopPendingEntry* entry = (MavoEventLoopPendingEntry*)malloc(sizeof(MavoEventLoopPendingEntry));
    entry->callback = callback;
    entry->context = context;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // Entries are appended at the tail and taken from the head, so callbacks run in the order they
    // were pended.
    if (loop->pending_queue.tail)
        loop->pending_queue.tail->next = entry;
    else
        loop->pending_queue.head = entry;
    loop->pending_queue.tail = entry;
    __mavo_critical_exit(critical);
    // The loop may already have run and freed the entry by now, so it must not be touched after
    // the critical section.
    mavo_event_loop_notify_thread(loop->thread_id, MavoEventLoopFlagPending);
}

bool mavo_event_loop_signal_callback(uint32_t signal, void* arg, void* context) {
    // Other signals are reported as not handled.
    if (signal != MavoSignalExit)
        return false;
    mavo_event_loop_stop((MavoEventLoop*)context);
    return true;
}

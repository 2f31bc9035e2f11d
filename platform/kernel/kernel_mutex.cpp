// Mutexes with priority inheritance: a holder that a more urgent task waits for runs at that task's priority
// until it gives the mutex back, so a task of middle priority cannot keep both waiting.
#include <string.h>

#include "platform/kernel/kernel_internal.h"

namespace {

KernelScheduler& s = kernel_scheduler;

bool is_mutex(const KernelQueueStatic* mutex) {
    return mutex->kind == KernelQueueKindMutex || mutex->kind == KernelQueueKindRecursiveMutex;
}

KernelQueueHandle create(KernelQueueStatic* mutex, uint32_t kind) {
    kernel_assert(mutex);
    memset(mutex, 0, sizeof *mutex);
    mutex->length = 1;
    mutex->count = 1; // free
    mutex->kind = kind;
    return mutex;
}

// A waiter gave up: the holder keeps only the priority the remaining waiters lend it.
void disinherit_after_timeout(KernelQueueStatic* mutex) {
    KernelTaskStatic* holder = mutex->holder;
    // Priority is lowered only when this is the holder's sole mutex; with more held, the raise may
    // come from waiters on another one, so it stays until the last give.
    if (!holder || holder->mutexes_held != 1)
        return;
    uint32_t priority = holder->base_priority;
    // The wait list is kept most urgent first, so its head alone decides. A holder of base
    // priority 2 raised to 6 drops to 4 if the best remaining waiter has 4, and to 2 if none is
    // left.
    auto* first = static_cast<KernelTaskStatic*>(kernel_list_head_owner(&mutex->waiting_to_receive));
    if (first && first->priority > priority)
        priority = first->priority;
    kernel_set_effective_priority(holder, priority);
}

} // namespace

KernelQueueHandle kernel_mutex_create_static(KernelQueueStatic* queue) {
    return create(queue, KernelQueueKindMutex);
}

KernelQueueHandle kernel_mutex_create_recursive_static(KernelQueueStatic* queue) {
    return create(queue, KernelQueueKindRecursiveMutex);
}

bool kernel_mutex_take(KernelQueueHandle mutex, uint32_t ticks) {
    kernel_assert(mutex && is_mutex(mutex));
    kernel_assert_may_block(ticks);
    uint64_t deadline = kernel_deadline_after(ticks);
    kernel_enter_critical();
    for (;;) {
        KernelTaskStatic* self = s.current;
        if (mutex->count > 0) {
            mutex->count = 0;
            mutex->holder = self; // no task before the first is created
            if (self)
                self->mutexes_held++;
            kernel_exit_critical();
            return true;
        }
        if (s.tick >= deadline) {
            // The caller's own item was taken off the wait list when it woke, so its priority no
            // longer counts among the remaining waiters.
            disinherit_after_timeout(mutex);
            if (kernel_preemption_due())
                kernel_request_switch();
            kernel_exit_critical();
            return false;
        }
        // Only ever raises: a holder at 3 goes to 5 for a caller at 5, and a holder already at 7
        // stays there.
        if (mutex->holder && mutex->holder->priority < self->priority)
            kernel_set_effective_priority(mutex->holder, self->priority);
        kernel_block_current(&mutex->waiting_to_receive, deadline);
        kernel_exit_critical();
        kernel_enter_critical();
        // Waking does not hand over the mutex. Another task may take it before this one runs, so
        // the loop tests the count again and, if needed, waits on towards the same deadline.
        kernel_list_remove(&s.current->event_item);
    }
}

bool kernel_mutex_give(KernelQueueHandle mutex) {
    kernel_assert(mutex && is_mutex(mutex));
    kernel_enter_critical();
    KernelTaskStatic* self = s.current;
    if (mutex->holder != self) {
        kernel_exit_critical();
        return false;
    }
    // Before the first task exists both the holder and the current task are null, so the holder
    // test alone would let a free mutex be given.
    if (mutex->count != 0) {
        kernel_exit_critical();
        return false; // not taken at all
    }
    mutex->holder = NULL;
    mutex->count = 1;
    if (self) {
        self->mutexes_held--;
        // Inherited priority lasts until the last mutex the task holds is given back.
        if (self->mutexes_held == 0)
            kernel_set_effective_priority(self, self->base_priority);
    }
    // The count is already 1 here, so the woken task finds the mutex free when it retries its
    // take.
    kernel_wake_first(&mutex->waiting_to_receive);
    if (kernel_preemption_due())
        kernel_request_switch();
    kernel_exit_critical();
    return true;
}

bool kernel_mutex_take_recursive(KernelQueueHandle mutex, uint32_t ticks) {
    kernel_assert(mutex && mutex->kind == KernelQueueKindRecursiveMutex);
    // Needs no critical section: only the running task can make itself the holder or stop being
    // it, so a match cannot change under this test.
    if (mutex->count == 0 && mutex->holder == s.current) {
        mutex->recursion++;
        return true;
    }
    if (!kernel_mutex_take(mutex, ticks))
        return false;
    // Written only once the mutex is held, so no other task touches the counter. After three takes
    // it stands at 3; the first two gives only count down, and the third reaches 0 and really
    // releases.
    mutex->recursion = 1;
    return true;
}

bool kernel_mutex_give_recursive(KernelQueueHandle mutex) {
    kernel_assert(mutex && mutex->kind == KernelQueueKindRecursiveMutex);
    if (mutex->count != 0 || mutex->holder != s.current)
        return false;
    if (--mutex->recursion > 0)
        return true;
    return kernel_mutex_give(mutex);
}

KernelTaskHandle kernel_mutex_get_holder(KernelQueueHandle mutex) {
    kernel_assert(mutex && is_mutex(mutex));
    kernel_enter_critical();
    KernelTaskStatic* holder = mutex->holder;
    kernel_exit_critical();
    return holder;
}

KernelTaskHandle kernel_mutex_get_holder_from_isr(KernelQueueHandle mutex) {
    kernel_assert(mutex && is_mutex(mutex));
    return mutex->holder;
}

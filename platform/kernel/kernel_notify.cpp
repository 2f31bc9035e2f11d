// Task notifications: one value and one state per index per task, the lightest way to wake a task.
#include "platform/kernel/kernel_internal.h"

namespace {

// Wakes a task, or hands it bits, a value or a count, through words kept in its own control block,
// so no queue object is involved. Senders go through apply, which changes the value, marks the
// index received and readies the task if it was waiting there. Waiters block in one critical
// section and read the outcome in a second, because the switch takes place between the two.
// kernel_task_notify_wait tells a notification from a time-out by the state, while
// kernel_task_notify_take goes by the value.
KernelScheduler& s = kernel_scheduler;

// Applies the action; false when a value without overwrite finds an unread notification.
bool apply(KernelTaskStatic* task, uint32_t index, uint32_t value, KernelNotifyAction action,
           uint32_t* previous_value) {
    kernel_assert(task && index < KERNEL_NOTIFY_INDICES);
    if (previous_value)
        *previous_value = task->notify_value[index];
    // The old state serves twice: to refuse a value over an unread one, and, once the state is
    // overwritten below, to know whether the task was blocked on this index.
    uint8_t before = task->notify_state[index];
    switch (action) {
    case KernelNotifyNoAction:
        break;
    case KernelNotifySetBits:
        task->notify_value[index] |= value;
        break;
    case KernelNotifyIncrement:
        task->notify_value[index]++;
        break;
    case KernelNotifySetValueWithOverwrite:
        task->notify_value[index] = value;
        break;
    case KernelNotifySetValueWithoutOverwrite:
        if (before == KernelNotifyReceived)
            return false;
        task->notify_value[index] = value;
        break;
    default:
        kernel_assert(false);
    }
    task->notify_state[index] = KernelNotifyReceived;
    if (before == KernelNotifyWaiting)
        kernel_make_ready(task);
    return true;
}

// Clears the entry bits and waits unless a notification is already there.
void wait_begin(uint32_t index, uint32_t clear_on_entry, uint32_t ticks) {
    KernelTaskStatic* task = s.current;
    if (task->notify_state[index] == KernelNotifyReceived)
        return;
    // Skipped when a notification is already pending, so bits that arrived before the call still
    // reach the caller.
    task->notify_value[index] &= ~clear_on_entry;
    if (ticks == 0)
        return;
    task->notify_state[index] = KernelNotifyWaiting;
    kernel_block_current(NULL, kernel_deadline_after(ticks));
}

} // namespace

bool kernel_task_notify(KernelTaskHandle task, uint32_t index, uint32_t value, KernelNotifyAction action,
                        uint32_t* previous_value) {
    kernel_enter_critical();
    bool done = apply(task, index, value, action, previous_value);
    if (kernel_preemption_due())
        kernel_request_switch();
    kernel_exit_critical();
    return done;
}

bool kernel_task_notify_from_isr(KernelTaskHandle task, uint32_t index, uint32_t value,
                                 KernelNotifyAction action, uint32_t* previous_value, bool* woken) {
    uint32_t mask = kernel_set_interrupt_mask();
    bool done = apply(task, index, value, action, previous_value);
    // Set to true but not reset to false, so a handler can gather several calls in one flag that
    // it starts at false.
    if (woken && kernel_preemption_due())
        *woken = true;
    kernel_clear_interrupt_mask(mask);
    return done;
}

bool kernel_task_notify_wait(uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value,
                             uint32_t ticks) {
    kernel_assert(index < KERNEL_NOTIFY_INDICES);
    kernel_assert_may_block(ticks);
    kernel_enter_critical();
    wait_begin(index, clear_on_entry, ticks);
    kernel_exit_critical();

    // After a block, this runs once the task is switched in again: notified, timed out, or resumed
    // from suspension.
    kernel_enter_critical();
    KernelTaskStatic* task = s.current;
    // Copied before the exit bits are cleared: a value of 5 with clear_on_exit 1 reports 5 and
    // leaves 4.
    if (value)
        *value = task->notify_value[index];
    bool received = task->notify_state[index] == KernelNotifyReceived;
    if (received)
        task->notify_value[index] &= ~clear_on_exit;
    task->notify_state[index] = KernelNotifyNotWaiting;
    kernel_exit_critical();
    return received;
}

uint32_t kernel_task_notify_take(uint32_t index, bool clear_on_exit, uint32_t ticks) {
    kernel_assert(index < KERNEL_NOTIFY_INDICES);
    kernel_assert_may_block(ticks);
    kernel_enter_critical();
    KernelTaskStatic* task = s.current;
    if (task->notify_value[index] == 0 && ticks != 0) {
        task->notify_state[index] = KernelNotifyWaiting;
        kernel_block_current(NULL, kernel_deadline_after(ticks));
    }
    kernel_exit_critical();

    kernel_enter_critical();
    uint32_t count = task->notify_value[index];
    // A count of 3 returns 3 and leaves 2, or 0 with clear_on_exit. Zero is left alone, since
    // count - 1 would wrap.
    if (count != 0)
        task->notify_value[index] = clear_on_exit ? 0 : count - 1;
    task->notify_state[index] = KernelNotifyNotWaiting;
    kernel_exit_critical();
    return count;
}

bool kernel_task_notify_state_clear(KernelTaskHandle task, uint32_t index) {
    kernel_assert(index < KERNEL_NOTIFY_INDICES);
    KernelTaskStatic* target = task ? task : s.current;
    kernel_enter_critical();
    bool was_pending = target->notify_state[index] == KernelNotifyReceived;
    // A waiting state must stay, or apply would no longer ready the blocked task.
    if (was_pending)
        target->notify_state[index] = KernelNotifyNotWaiting;
    kernel_exit_critical();
    return was_pending;
}

// Tasks: creation, deletion, delays, suspension, priorities, thread-local slots, stack watermarks; the idle
// task.
#include <string.h>

#include "platform/kernel/kernel_internal.h"

#include "platform/stm32u5/core/cortex.h"

namespace {

// Manages tasks whose control blocks and stacks belong to the caller. Creation fills the control
// block, builds a context and enters the task in the ready lists; later calls move its list items
// and state under a critical section, and request a switch when another task should run. A task
// that deletes itself cannot free its running context, so it goes on the terminating list, which
// the idle task empties. Calls that accept a null handle act on the current task.
constexpr uint32_t kStackFill = 0xA5A5A5A5u;

KernelScheduler& s = kernel_scheduler;

KernelTaskStatic* task_or_current(KernelTaskHandle task) {
    return task ? task : s.current;
}

void take_down_deleted(void) {
    for (;;) {
        kernel_enter_critical();
        // One task is unlinked per critical section and its context destroyed outside it, which
        // keeps the masked time short however many are queued.
        auto* task = static_cast<KernelTaskStatic*>(kernel_list_head_owner(&s.terminating));
        if (task)
            kernel_list_remove(&task->state_item);
        kernel_exit_critical();
        if (!task)
            return;
        cortex_context_destroy(task->context);
        task->context = NULL;
    }
}

void idle_task(void*) {
    for (;;) {
        take_down_deleted();
        // The idle task is itself on this list, so a count above 1 means another task shares
        // priority 0. The yield sends idle to the back of the list before it sleeps.
        if (s.ready[0].count > 1)
            kernel_yield(); // other tasks of the idle priority go first
        cortex_wfi();
    }
}

} // namespace

bool kernel_idle_create_task(void) {
    KernelTaskStatic* tcb = NULL;
    uint32_t* stack = NULL;
    uint32_t words = 0;
    kernel_app_get_idle_task_memory(&tcb, &stack, &words);
    // Without memory from the application no idle task exists, and kernel_start_scheduler returns
    // without starting.
    if (!tcb || !stack)
        return false;
    s.idle = kernel_task_create_static(idle_task, KERNEL_IDLE_TASK_NAME, words, NULL, 0, stack, tcb);
    return true;
}

KernelTaskHandle kernel_task_create_static(KernelTaskEntry entry, const char* name, uint32_t stack_words,
                                           void* parameter, uint32_t priority, uint32_t* stack,
                                           KernelTaskStatic* storage) {
    kernel_assert(entry && stack && storage && stack_words > 0 && priority < KERNEL_MAX_PRIORITIES);
    memset(storage, 0, sizeof *storage);
    storage->entry = entry;
    storage->parameter = parameter;
    if (name) {
        // Copies at most 31 characters; the memset above leaves the last byte zero, so a longer
        // name is cut but still terminated.
        strncpy(storage->name, name, sizeof storage->name - 1);
    }
    storage->priority = storage->base_priority = priority;
    storage->stack = stack;
    storage->stack_words = stack_words;
    for (uint32_t i = 0; i < stack_words; i++)
        stack[i] = kStackFill;
    // The scheduler finds a task from a list through this owner pointer, so both items need it
    // before either is linked.
    storage->state_item.owner = storage;
    storage->event_item.owner = storage;
    // Must come before kernel_ready_add, because a ready task can be switched to and the switch
    // uses its context.
    storage->context = cortex_context_create(kernel_task_entry, storage, storage->name);

    kernel_enter_critical();
    kernel_ready_add(storage);
    if (!s.started) {
        // Until the scheduler starts, "current" is the most urgent task so far (the last of equals).
        if (!s.current || s.current->priority <= priority)
            s.current = storage;
    } else if (priority > s.current->priority) {
        kernel_request_switch();
    }
    kernel_exit_critical();
    return storage;
}

void kernel_task_delete(KernelTaskHandle task) {
    KernelTaskStatic* victim = task_or_current(task);
    kernel_enter_critical();
    kernel_assert(victim->state != KernelTaskDeleted);
    // A ready task goes through kernel_ready_remove so that the ready mask loses its bit when the
    // list empties; otherwise the scheduler could pick an empty list.
    if (victim->state == KernelTaskReady)
        kernel_ready_remove(victim);
    else
        kernel_list_remove(&victim->state_item);
    kernel_list_remove(&victim->event_item);
    victim->state = KernelTaskDeleted;
    // Before the start, current only marks a candidate and no task is running, so even that one
    // can be destroyed directly below.
    bool self = victim == s.current && s.started;
    if (self) {
        // A task cannot take down the context it runs on: the idle task does it.
        kernel_assert(s.suspended == 0);
        // The state item was unlinked above, so it is free to carry the task on this list.
        kernel_list_insert_end(&s.terminating, &victim->state_item);
        kernel_request_switch();
    }
    kernel_exit_critical();
    // The switch is due as the critical section ends, so a task that deletes itself must not be
    // inside an outer one, or it would run on into this failure.
    if (self)
        kernel_app_assert_failed(__FILE__, __LINE__); // never switched to again
    if (victim == s.current)
        s.current = NULL; // deleted before the scheduler started
    cortex_context_destroy(victim->context);
    victim->context = NULL;
}

void kernel_task_delay(uint32_t ticks) {
    kernel_assert_may_block(ticks);
    // A zero delay gives ready tasks of equal priority a turn, without entering the delay list.
    if (ticks == 0) {
        kernel_yield();
        return;
    }
    kernel_enter_critical();
    // The deadline counts tick edges: 5 ticks from tick 100 end at 105, and the first may be
    // nearly over already.
    kernel_block_current(NULL, kernel_deadline_after(ticks));
    kernel_exit_critical();
}

void kernel_task_suspend(KernelTaskHandle task) {
    KernelTaskStatic* target = task_or_current(task);
    kernel_enter_critical();
    kernel_assert(target->state != KernelTaskDeleted);
    if (target->state == KernelTaskReady)
        kernel_ready_remove(target);
    else
        kernel_list_remove(&target->state_item);
    kernel_list_remove(&target->event_item);
    target->state = KernelTaskSuspended;
    // A wait it was in ends as a time-out when it is resumed.
    for (uint32_t i = 0; i < KERNEL_NOTIFY_INDICES; i++) {
        // Left as waiting, a later notification would make apply ready the task despite its
        // suspension.
        if (target->notify_state[i] == KernelNotifyWaiting)
            target->notify_state[i] = KernelNotifyNotWaiting;
    }
    if (target == s.current && s.started) {
        kernel_assert(s.suspended == 0);
        kernel_request_switch();
    }
    kernel_exit_critical();
}

void kernel_task_resume(KernelTaskHandle task) {
    kernel_assert(task);
    kernel_enter_critical();
    // Suspension is a state, not a count: one resume undoes several suspends, and a blocked task
    // is not cut short.
    if (task->state == KernelTaskSuspended) {
        kernel_ready_add(task);
        if (kernel_preemption_due())
            kernel_request_switch();
    }
    kernel_exit_critical();
}

KernelTaskHandle kernel_task_get_current(void) {
    return s.current;
}

KernelTaskHandle kernel_task_get_idle(void) {
    return s.idle;
}

const char* kernel_task_get_name(KernelTaskHandle task) {
    return task_or_current(task)->name;
}

uint32_t kernel_task_get_priority(KernelTaskHandle task) {
    return task_or_current(task)->priority;
}

void kernel_task_set_priority(KernelTaskHandle task, uint32_t priority) {
    kernel_assert(priority < KERNEL_MAX_PRIORITIES);
    KernelTaskStatic* target = task_or_current(task);
    kernel_enter_critical();
    // While it holds an inherited priority, the task keeps it unless the new one is more urgent.
    bool inherited = target->priority != target->base_priority;
    // Inheritance is tested before this line, since it shows only as a difference from the old
    // base. With base 2 and inherited 5, setting 3 changes just the base; setting 6 raises both.
    target->base_priority = priority;
    if (!inherited || priority > target->priority)
        kernel_set_effective_priority(target, priority);
    if (kernel_preemption_due())
        kernel_request_switch();
    kernel_exit_critical();
}

void kernel_task_set_tls(KernelTaskHandle task, uint32_t slot, void* value) {
    kernel_assert(slot < KERNEL_TLS_SLOTS);
    task_or_current(task)->tls[slot] = value;
}

void* kernel_task_get_tls(KernelTaskHandle task, uint32_t slot) {
    kernel_assert(slot < KERNEL_TLS_SLOTS);
    return task_or_current(task)->tls[slot];
}

uint32_t kernel_task_get_stack_high_water_mark(KernelTaskHandle task) {
    KernelTaskStatic* target = task_or_current(task);
    // The context is null once a deleted task has been taken down, leaving no stack to measure.
    kernel_assert(target->context != NULL);
    // The task runs on a host stack, not on its device stack: its deepest use there stands in for the
    // device's, capped at the device depth.
    uint32_t used_words = (cortex_context_stack_used(target->context) + 3u) / 4u;
    // Returns the words never used. Bytes round up to whole words, so 10 bytes count as 3 and a
    // 256-word stack reports 253. The comparison returns 0 where the subtraction would wrap.
    return used_words >= target->stack_words ? 0 : target->stack_words - used_words;
}

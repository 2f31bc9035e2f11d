// The scheduler: ready lists by priority, the delay list, the tick, the switch handler and critical sections.
#include "platform/kernel/kernel_internal.h"

#include "platform/stm32u5/core/cortex.h"

KernelScheduler kernel_scheduler;

namespace {

KernelScheduler& s = kernel_scheduler;

// Event lists keep the most urgent waiter first, and arrival order among equals.
uint64_t event_order(uint32_t priority) {
    return KERNEL_MAX_PRIORITIES - 1 - priority;
}

// The task to run next: the most urgent ready one. A running task that had the head of its list gives it up
// to the next of equal priority (round robin at each switch).
KernelTaskStatic* select_next(void) {
    KernelList* list = &s.ready[kernel_highest_ready_priority()];
    KernelTaskStatic* current = s.current;
    if (current && list->count > 1 && list->head == &current->state_item) {
        kernel_list_remove(&current->state_item);
        kernel_list_insert_end(list, &current->state_item);
    }
    return static_cast<KernelTaskStatic*>(kernel_list_head_owner(list));
}

// One tick: wakes the tasks whose deadline came; true when a switch is due.
bool tick_increment(void) {
    s.tick++;
    bool switch_due = false;
    while (s.delayed.head && s.delayed.head->value <= s.tick) {
        auto* task = static_cast<KernelTaskStatic*>(s.delayed.head->owner);
        kernel_make_ready(task);
        if (task->priority > s.current->priority)
            switch_due = true;
    }
    if (s.ready[s.current->priority].count > 1)
        switch_due = true; // time slice among equals
    return switch_due;
}

} // namespace

uint32_t kernel_highest_ready_priority(void) {
    kernel_assert(s.ready_mask != 0);
    return 31u - static_cast<uint32_t>(__builtin_clz(s.ready_mask));
}

bool kernel_preemption_due(void) {
    return s.started && s.ready_mask != 0 && kernel_highest_ready_priority() > s.current->priority;
}

void kernel_ready_add(KernelTaskStatic* task) {
    task->state = KernelTaskReady;
    kernel_list_insert_end(&s.ready[task->priority], &task->state_item);
    s.ready_mask |= 1u << task->priority;
}

void kernel_ready_remove(KernelTaskStatic* task) {
    KernelList* list = &s.ready[task->priority];
    kernel_assert(task->state_item.list == list);
    kernel_list_remove(&task->state_item);
    if (list->count == 0)
        s.ready_mask &= ~(1u << task->priority);
}

void kernel_make_ready(KernelTaskStatic* task) {
    kernel_list_remove(&task->state_item);
    kernel_list_remove(&task->event_item);
    kernel_ready_add(task);
}

void kernel_block_current(KernelList* wait_list, uint64_t deadline) {
    // The switch must happen when the caller leaves its critical section: no outer one, no suspension.
    kernel_assert(s.started && s.suspended == 0 && s.critical_nesting == 1);
    KernelTaskStatic* task = s.current;
    kernel_ready_remove(task);
    task->state = KernelTaskBlocked;
    if (deadline != KERNEL_DEADLINE_NEVER) {
        task->state_item.value = deadline;
        kernel_list_insert_sorted(&s.delayed, &task->state_item);
    }
    if (wait_list) {
        task->event_item.value = event_order(task->priority);
        kernel_list_insert_sorted(wait_list, &task->event_item);
    }
    kernel_request_switch();
}

bool kernel_wake_first(KernelList* wait_list) {
    auto* task = static_cast<KernelTaskStatic*>(kernel_list_head_owner(wait_list));
    if (!task)
        return false;
    kernel_make_ready(task);
    return true;
}

void kernel_set_effective_priority(KernelTaskStatic* task, uint32_t priority) {
    if (task->priority == priority)
        return;
    bool ready = task->state == KernelTaskReady && task->state_item.list != NULL;
    if (ready)
        kernel_ready_remove(task);
    task->priority = priority;
    if (ready)
        kernel_ready_add(task);
    KernelList* waiting = task->event_item.list;
    if (waiting) {
        kernel_list_remove(&task->event_item);
        task->event_item.value = event_order(priority);
        kernel_list_insert_sorted(waiting, &task->event_item);
    }
}

uint64_t kernel_deadline_after(uint32_t ticks) {
    return ticks == KERNEL_WAIT_FOREVER ? KERNEL_DEADLINE_NEVER : s.tick + ticks;
}

void kernel_assert_may_block(uint32_t ticks) {
    kernel_assert(cortex_get_ipsr() == 0);
    kernel_assert(ticks == 0 || s.suspended == 0);
}

void kernel_start_scheduler(void) {
    if (!kernel_idle_create_task())
        return;
    kernel_timer_create_task();

    // Handlers stay out until the first task runs; it unmasks them as it starts.
    cortex_set_basepri(KERNEL_MAX_SYSCALL_PRIORITY);
    s.critical_nesting = 0;
    s.current = NULL;
    s.current = select_next();
    s.started = true;
    kernel_app_task_switched_in(s.current);
    cortex_context_start_first(s.current->context);
}

bool kernel_scheduler_started(void) {
    return s.started;
}

void kernel_suspend_all(void) {
    s.suspended++;
}

bool kernel_resume_all(void) {
    kernel_assert(s.suspended > 0);
    bool switched = false;
    kernel_enter_critical();
    if (--s.suspended == 0 && s.started) {
        for (; s.pended_ticks > 0; s.pended_ticks--) {
            if (tick_increment())
                s.yield_pending = true;
        }
        if (s.yield_pending) {
            kernel_request_switch();
            switched = true;
        }
    }
    kernel_exit_critical();
    return switched;
}

void kernel_yield(void) {
    kernel_assert(cortex_get_ipsr() == 0);
    kernel_request_switch();
}

void kernel_yield_from_isr(bool woken) {
    if (woken)
        kernel_request_switch();
}

uint32_t kernel_get_tick_count(void) {
    return static_cast<uint32_t>(s.tick);
}

uint32_t kernel_get_tick_count_from_isr(void) {
    return static_cast<uint32_t>(s.tick);
}

void kernel_systick_handler(void) {
    if (!s.started)
        return;
    uint32_t mask = kernel_set_interrupt_mask();
    if (s.suspended)
        s.pended_ticks++;
    else if (tick_increment())
        kernel_request_switch();
    kernel_clear_interrupt_mask(mask);
}

void kernel_pendsv_handler(void) {
    if (!s.started)
        return;
    uint32_t mask = kernel_set_interrupt_mask();
    if (s.suspended) {
        s.yield_pending = true;
        kernel_clear_interrupt_mask(mask);
        return;
    }
    s.yield_pending = false;
    KernelTaskStatic* previous = s.current;
    KernelTaskStatic* next = select_next();
    s.current = next;
    if (next != previous) {
        kernel_app_task_switched_in(next);
        cortex_context_switch(next->context);
        // Resumed: some later switch chose this task again.
    }
    kernel_clear_interrupt_mask(mask);
}

void kernel_task_entry(void* argument) {
    auto* task = static_cast<KernelTaskStatic*>(argument);
    // A task starts from a switch (or the scheduler's start) with handlers masked and no critical section.
    s.critical_nesting = 0;
    cortex_set_basepri(0);
    task->entry(task->parameter);
    // A task body must never return: it deletes itself instead.
    kernel_app_assert_failed(__FILE__, __LINE__);
}

void kernel_enter_critical(void) {
    kernel_assert(cortex_get_ipsr() == 0);
    cortex_set_basepri(KERNEL_MAX_SYSCALL_PRIORITY);
    s.critical_nesting++;
}

void kernel_exit_critical(void) {
    kernel_assert(s.critical_nesting > 0);
    if (--s.critical_nesting == 0)
        cortex_set_basepri(0);
}

uint32_t kernel_set_interrupt_mask(void) {
    uint32_t saved = cortex_get_basepri();
    cortex_set_basepri(KERNEL_MAX_SYSCALL_PRIORITY);
    return saved;
}

void kernel_clear_interrupt_mask(uint32_t saved) {
    cortex_set_basepri(saved);
}

// Event groups: 24 bits that tasks wait on, for any or all of a set, optionally clearing them on exit.
#include <string.h>

#include "platform/kernel/kernel_internal.h"

namespace {

KernelScheduler& s = kernel_scheduler;

// With bits 0b0101 and wanted 0b0110 the any form holds, since bit 2 is shared, while the all form
// fails because bit 1 is missing. An empty wanted set would satisfy the all form at once; the wait
// call asserts that it is not empty.
bool condition_met(uint32_t bits, uint32_t wanted, bool wait_for_all) {
    return wait_for_all ? (bits & wanted) == wanted : (bits & wanted) != 0;
}

} // namespace

KernelEventGroupHandle kernel_event_group_create_static(KernelEventGroupStatic* group) {
    kernel_assert(group);
    memset(group, 0, sizeof *group);
    return group;
}

uint32_t kernel_event_group_set_bits(KernelEventGroupHandle group, uint32_t bits) {
    kernel_assert(group && (bits & ~KERNEL_EVENT_BITS_MASK) == 0);
    kernel_enter_critical();
    group->bits |= bits;
    // Every waiter whose condition the new bits meet is released; the bits they consume go afterwards, so
    // waiters for the same bit all see it.
    uint32_t consumed = 0;
    KernelListItem* item = group->waiting.head;
    while (item) {
        // Read before the task is released: kernel_make_ready takes its item off this list, and
        // removal nulls the item's next pointer.
        KernelListItem* next = item->next;
        auto* task = static_cast<KernelTaskStatic*>(item->owner);
        if (condition_met(group->bits, task->event_wait_bits, task->event_wait_all)) {
            if (task->event_clear_on_exit)
                consumed |= task->event_wait_bits;
            task->event_result = group->bits;
            task->event_satisfied = true;
            kernel_make_ready(task);
        }
        item = next;
    }
    group->bits &= ~consumed;
    // Taken after the consumed bits are gone. Setting 0x3 in an empty group where one task waits
    // for 0x1 with clear on exit gives that task 0x3, but returns 0x2 here.
    uint32_t after = group->bits;
    if (kernel_preemption_due())
        kernel_request_switch();
    kernel_exit_critical();
    return after;
}

uint32_t kernel_event_group_clear_bits(KernelEventGroupHandle group, uint32_t bits) {
    kernel_assert(group && (bits & ~KERNEL_EVENT_BITS_MASK) == 0);
    kernel_enter_critical();
    uint32_t before = group->bits;
    group->bits &= ~bits;
    kernel_exit_critical();
    return before;
}

uint32_t kernel_event_group_get_bits(KernelEventGroupHandle group) {
    kernel_assert(group);
    uint32_t mask = kernel_set_interrupt_mask();
    uint32_t bits = group->bits;
    kernel_clear_interrupt_mask(mask);
    return bits;
}

uint32_t kernel_event_group_wait_bits(KernelEventGroupHandle group, uint32_t bits, bool clear_on_exit,
                                      bool wait_for_all, uint32_t ticks) {
    kernel_assert(group && bits != 0 && (bits & ~KERNEL_EVENT_BITS_MASK) == 0);
    kernel_assert_may_block(ticks);
    // Fixed once, so going round the loop again never lengthens the wait.
    uint64_t deadline = kernel_deadline_after(ticks);
    kernel_enter_critical();
    KernelTaskStatic* self = s.current;
    for (;;) {
        uint32_t now = group->bits;
        if (condition_met(now, bits, wait_for_all)) {
            if (clear_on_exit)
                group->bits &= ~bits;
            kernel_exit_critical();
            return now;
        }
        // Tested after the condition, so bits that are already there win even when the time is up
        // or the caller gave no time to wait.
        if (s.tick >= deadline) {
            kernel_exit_critical();
            return now;
        }
        // The setter reads these fields through the wait list, so they are filled in before the
        // task joins it, all within one critical section.
        self->event_wait_bits = bits;
        self->event_wait_all = wait_for_all;
        self->event_clear_on_exit = clear_on_exit;
        self->event_satisfied = false;
        kernel_block_current(&group->waiting, deadline);
        kernel_exit_critical();
        kernel_enter_critical();
        // After a time-out the item may still be queued here; if the setter released the task,
        // this has no effect.
        kernel_list_remove(&self->event_item);
        if (self->event_satisfied) {
            // The setter already consumed the bits for us.
            kernel_exit_critical();
            return self->event_result;
        }
    }
}

#pragma once
// What the kernel's parts share: the scheduler's state, its lists and the primitives every blocking object is
// built from. Not for callers outside the kernel.
//
// All list and state work happens inside a critical section (tasks) or under the interrupt mask (handlers),
// so handlers may touch the ready and delay lists even while the scheduler is suspended: a suspended
// scheduler only holds back the switch itself.

#include <stdbool.h>
#include <stdint.h>

#include "platform/kernel/kernel.h"

enum {
    KernelTaskReady = 0, // includes the running task, which stays in its ready list
    KernelTaskBlocked = 1,
    KernelTaskSuspended = 2,
    KernelTaskDeleted = 3,
};

enum {
    KernelNotifyNotWaiting = 0,
    KernelNotifyWaiting = 1,
    KernelNotifyReceived = 2,
};

enum {
    KernelQueueKindQueue = 0,
    KernelQueueKindBinarySemaphore = 1,
    KernelQueueKindCountingSemaphore = 2,
    KernelQueueKindMutex = 3,
    KernelQueueKindRecursiveMutex = 4,
};

// A deadline in absolute ticks; waits without limit never reach it.
#define KERNEL_DEADLINE_NEVER UINT64_MAX

typedef struct {
    KernelList ready[KERNEL_MAX_PRIORITIES];
    uint32_t ready_mask;    // bit p: ready[p] is not empty
    KernelList delayed;     // blocked tasks with a deadline, by wake tick
    KernelList terminating; // tasks that deleted themselves, for the idle task to take down
    KernelTaskStatic* current;
    KernelTaskStatic* idle;
    uint64_t tick;
    uint32_t pended_ticks; // ticks that came while the scheduler was suspended
    uint32_t suspended;    // nesting of kernel_suspend_all
    uint32_t critical_nesting;
    bool started;
    bool yield_pending; // a switch was asked for while the scheduler was suspended
} KernelScheduler;

extern KernelScheduler kernel_scheduler;

// Lists.
void kernel_list_insert_end(KernelList* list, KernelListItem* item);
void kernel_list_insert_sorted(KernelList* list, KernelListItem* item); // after items of equal value
void kernel_list_remove(KernelListItem* item);                          // no effect when in no list
static inline void* kernel_list_head_owner(const KernelList* list) {
    return list->head ? list->head->owner : NULL;
}

// Scheduling primitives, called inside a critical section or under the interrupt mask.
// Pends PendSV, whose handler switches tasks once no other handler runs (kernel_port.cpp).
void kernel_request_switch(void);
uint32_t kernel_highest_ready_priority(void);
// True when a ready task is more urgent than the running one.
bool kernel_preemption_due(void);
void kernel_ready_add(KernelTaskStatic* task);
void kernel_ready_remove(KernelTaskStatic* task);
// Takes a blocked or suspended task off every list it waits in and makes it ready.
void kernel_make_ready(KernelTaskStatic* task);
// Blocks the running task until deadline (or without limit) and asks for the switch, which happens when the
// caller leaves its critical section. With a wait list, the task also waits there, most urgent first.
void kernel_block_current(KernelList* wait_list, uint64_t deadline);
// Wakes the most urgent task of a wait list; false when it is empty.
bool kernel_wake_first(KernelList* wait_list);
void kernel_set_effective_priority(KernelTaskStatic* task, uint32_t priority);
uint64_t kernel_deadline_after(uint32_t ticks);
// Blocking calls are for tasks only, and may not wait while the scheduler is suspended.
void kernel_assert_may_block(uint32_t ticks);

// Every task starts here, on its own context.
void kernel_task_entry(void* argument);
// The idle task takes down the contexts of tasks that deleted themselves.
bool kernel_idle_create_task(void);

// The timer task and its command queue; interrupts defer event-group work to it.
void kernel_timer_ensure_queue(void);
void kernel_timer_create_task(void);

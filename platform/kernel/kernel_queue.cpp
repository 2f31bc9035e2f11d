// Queues of fixed-size items copied in and out, and the semaphores built on them (items of size zero).
#include <string.h>

#include "platform/kernel/kernel_internal.h"

namespace {

// Moves fixed-size items through a ring in caller-supplied storage, and treats a semaphore as a
// ring whose items have no bytes, so that giving is a send and taking a receive. Task calls meet
// in transfer, which retries try_move until it succeeds or the deadline comes; handler calls make
// one attempt in transfer_from_isr. A successful move wakes one waiter on the opposite side but
// reserves nothing for it, so the woken task has to try again itself. The count, indices and wait
// lists change only with kernel interrupts masked.
uint8_t* slot(KernelQueueStatic* queue, uint32_t index) {
    return queue->storage + static_cast<size_t>(index) * queue->item_size;
}

void copy_in(KernelQueueStatic* queue, const void* item, bool to_front) {
    if (queue->item_size != 0) {
        if (to_front) {
            // Steps back one slot, wrapping at the start: with length 5, index 0 becomes (0 + 4) %
            // 5 = 4. Adding length first keeps the unsigned subtraction from wrapping below zero.
            queue->read_index = (queue->read_index + queue->length - 1) % queue->length;
            memcpy(slot(queue, queue->read_index), item, queue->item_size);
        } else {
            memcpy(slot(queue, queue->write_index), item, queue->item_size);
            queue->write_index = (queue->write_index + 1) % queue->length;
        }
    }
    // For items of size zero the indices and storage stay untouched, and this count is the whole
    // state of a semaphore.
    queue->count++;
}

void copy_out(KernelQueueStatic* queue, void* item) {
    if (queue->item_size != 0) {
        memcpy(item, slot(queue, queue->read_index), queue->item_size);
        queue->read_index = (queue->read_index + 1) % queue->length;
    }
    queue->count--;
}

bool is_mutex(const KernelQueueStatic* queue) {
    return queue->kind == KernelQueueKindMutex || queue->kind == KernelQueueKindRecursiveMutex;
}

enum Direction { SendToBack, SendToFront, Receive };

// Moves one item if there is room for a send or an item for a receive, and wakes the first task waiting on
// the other side. A receive's item is the caller's writable buffer.
bool try_move(KernelQueueStatic* queue, Direction direction, const void* item) {
    if (direction == Receive) {
        if (queue->count == 0)
            return false;
        copy_out(queue, const_cast<void*>(item));
        // The freed slot is not held for the woken sender; another task may fill it first, and the
        // sender then waits again.
        kernel_wake_first(&queue->waiting_to_send);
    } else {
        if (queue->count == queue->length)
            return false;
        copy_in(queue, item, direction == SendToFront);
        kernel_wake_first(&queue->waiting_to_receive);
    }
    return true;
}

void assert_item(KernelQueueHandle queue, const void* item) {
    // Mutexes are refused here, so the general send, receive, take and give calls cannot be used
    // on them.
    kernel_assert(queue && !is_mutex(queue) && (item || queue->item_size == 0));
}

bool transfer(KernelQueueHandle queue, Direction direction, const void* item, uint32_t ticks) {
    assert_item(queue, item);
    kernel_assert_may_block(ticks);
    // Fixed once, so retries do not stretch the wait: 10 ticks from tick 100 end at 110, even if
    // the task wakes at 104 and finds the item gone.
    uint64_t deadline = kernel_deadline_after(ticks);
    KernelList* waiting = direction == Receive ? &queue->waiting_to_receive : &queue->waiting_to_send;
    kernel_enter_critical();
    for (;;) {
        if (try_move(queue, direction, item)) {
            if (kernel_preemption_due())
                kernel_request_switch();
            kernel_exit_critical();
            return true;
        }
        // With ticks of 0 the deadline is already reached, so a failed first attempt returns
        // without blocking.
        if (kernel_scheduler.tick >= deadline) {
            kernel_exit_critical();
            return false;
        }
        // This only moves the task to the wait lists and requests the switch. Leaving the critical
        // section lets the switch happen, and the next line after it runs when the task is chosen
        // again. The caller must hold no critical section of its own, which kernel_block_current
        // asserts.
        kernel_block_current(waiting, deadline);
        kernel_exit_critical();
        kernel_enter_critical();
        kernel_list_remove(&kernel_scheduler.current->event_item);
    }
}

bool transfer_from_isr(KernelQueueHandle queue, Direction direction, const void* item, bool* woken) {
    assert_item(queue, item);
    uint32_t mask = kernel_set_interrupt_mask();
    bool done = try_move(queue, direction, item);
    if (done && woken && kernel_preemption_due())
        *woken = true;
    kernel_clear_interrupt_mask(mask);
    return done;
}

} // namespace

KernelQueueHandle kernel_queue_create_static(uint32_t length, uint32_t item_size, uint8_t* storage,
                                             KernelQueueStatic* queue) {
    // A zero length would make the index arithmetic divide by zero. Storage may be null only when
    // items have no bytes.
    kernel_assert(queue && length > 0 && (item_size == 0 || storage));
    memset(queue, 0, sizeof *queue);
    queue->storage = storage;
    queue->length = length;
    queue->item_size = item_size;
    queue->kind = KernelQueueKindQueue;
    return queue;
}

bool kernel_queue_send(KernelQueueHandle queue, const void* item, uint32_t ticks) {
    return transfer(queue, SendToBack, item, ticks);
}

bool kernel_queue_send_to_front(KernelQueueHandle queue, const void* item, uint32_t ticks) {
    return transfer(queue, SendToFront, item, ticks);
}

bool kernel_queue_receive(KernelQueueHandle queue, void* item, uint32_t ticks) {
    return transfer(queue, Receive, item, ticks);
}

bool kernel_queue_send_from_isr(KernelQueueHandle queue, const void* item, bool* woken) {
    return transfer_from_isr(queue, SendToBack, item, woken);
}

bool kernel_queue_receive_from_isr(KernelQueueHandle queue, void* item, bool* woken) {
    return transfer_from_isr(queue, Receive, item, woken);
}

uint32_t kernel_queue_messages_waiting(KernelQueueHandle queue) {
    kernel_assert(queue);
    kernel_enter_critical();
    uint32_t count = queue->count;
    kernel_exit_critical();
    return count;
}

uint32_t kernel_queue_messages_waiting_from_isr(KernelQueueHandle queue) {
    kernel_assert(queue);
    // Read without a critical section, because kernel_enter_critical asserts that no handler is
    // running.
    return queue->count;
}

uint32_t kernel_queue_spaces_available(KernelQueueHandle queue) {
    kernel_assert(queue);
    kernel_enter_critical();
    uint32_t spaces = queue->length - queue->count;
    kernel_exit_critical();
    return spaces;
}

KernelQueueHandle kernel_semaphore_create_binary_static(KernelQueueStatic* queue) {
    // The kind is set after this call, which clears the structure and marks it a plain queue. The
    // semaphore starts empty, so a first take waits for a give.
    kernel_queue_create_static(1, 0, NULL, queue);
    queue->kind = KernelQueueKindBinarySemaphore;
    return queue;
}

KernelQueueHandle kernel_semaphore_create_counting_static(uint32_t max_count, uint32_t initial_count,
                                                          KernelQueueStatic* queue) {
    kernel_assert(initial_count <= max_count);
    kernel_queue_create_static(max_count, 0, NULL, queue);
    queue->kind = KernelQueueKindCountingSemaphore;
    // Counts as that many items already sent: with max_count 5 and initial_count 2, three gives
    // succeed before one is refused.
    queue->count = initial_count;
    return queue;
}

bool kernel_semaphore_take(KernelQueueHandle semaphore, uint32_t ticks) {
    return kernel_queue_receive(semaphore, NULL, ticks);
}

bool kernel_semaphore_give(KernelQueueHandle semaphore) {
    // Does not wait: at the maximum count it returns false, so giving a binary semaphore twice
    // still allows just one take.
    return transfer(semaphore, SendToBack, NULL, 0);
}

bool kernel_semaphore_take_from_isr(KernelQueueHandle semaphore, bool* woken) {
    return kernel_queue_receive_from_isr(semaphore, NULL, woken);
}

bool kernel_semaphore_give_from_isr(KernelQueueHandle semaphore, bool* woken) {
    return transfer_from_isr(semaphore, SendToBack, NULL, woken);
}

uint32_t kernel_semaphore_get_count(KernelQueueHandle semaphore) {
    return kernel_queue_messages_waiting(semaphore);
}

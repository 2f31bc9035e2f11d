/*
 * Passes fixed-size messages between threads and interrupts through a kernel queue whose storage
 * sits in the same heap block as the object. Put and get differ just in the operation table they
 * hand to sync_queue_run, which selects the interrupt or thread form, turns failures into a status
 * and notifies the event-loop link. The count and space queries also serve the event-loop contract
 * at the end, where a loop asks whether the queue is readable or writable.
 */
#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/sync/sync_operation.h"
#include "lib/runtime/thread/thread.h"
#include "platform/kernel/kernel.h"

struct MavoMessageQueue {
    KernelQueueStatic container; // first: the kernel handle is the object's address
    MavoEventLoopLink event_loop_link;
    uint32_t msg_count; // for the free space in interrupts, which the kernel only reports to threads
    uint8_t storage[];  // msg_count * msg_size bytes
};

namespace {

// The send forms take the item as read-only; the table's shape is the receive's.
bool queue_send_from_isr(KernelQueueHandle queue, void* item, bool* woken) {
    return kernel_queue_send_from_isr(queue, item, woken);
}

bool queue_send(KernelQueueHandle queue, void* item, uint32_t timeout) {
    return kernel_queue_send(queue, item, timeout);
}

const SyncQueueOperation message_queue_put = {queue_send_from_isr, queue_send, MavoEventLoopEventIn};
const SyncQueueOperation message_queue_get = {kernel_queue_receive_from_isr, kernel_queue_receive,
                                              MavoEventLoopEventOut};

} // namespace

MavoMessageQueue* mavo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    mavo_check(msg_count != 0 && msg_size != 0);
    mavo_check(!mavo_kernel_is_irq_or_masked());
    // Keeps the product below from wrapping in 32 bits. With 16-byte messages the limit is
    // 268435455; one more would make 2^32 bytes, which wraps to 0 and would leave the queue
    // without storage.
    mavo_check(msg_count <= UINT32_MAX / msg_size);
    MavoMessageQueue* queue =
        (MavoMessageQueue*)malloc(sizeof(MavoMessageQueue) + (size_t)msg_count * msg_size);
    // A failed creation shows as a handle that differs from the container's address; later calls
    // pass that address as the handle, so the two must be equal.
    mavo_check(kernel_queue_create_static(msg_count, msg_size, queue->storage, &queue->container) ==
               &queue->container);
    queue->msg_count = msg_count;
    return queue;
}

// A NULL message is returned as a parameter error, while a NULL queue is fatal. On the interrupt
// path a non-zero timeout is a parameter error as well.
MavoStatus mavo_message_queue_put(MavoMessageQueue* queue, const void* msg, uint32_t timeout) {
    mavo_check(queue);
    if (msg == NULL)
        return MavoStatusErrorParameter;
    return sync_queue_run(&message_queue_put, &queue->container, &queue->event_loop_link, (void*)msg, timeout,
                          mavo_kernel_is_irq_or_masked());
}

MavoStatus mavo_message_queue_get(MavoMessageQueue* queue, void* msg, uint32_t timeout) {
    mavo_check(queue);
    if (msg == NULL)
        return MavoStatusErrorParameter;
    return sync_queue_run(&message_queue_get, &queue->container, &queue->event_loop_link, msg, timeout,
                          mavo_kernel_is_irq_or_masked());
}

uint32_t mavo_message_queue_get_count(MavoMessageQueue* queue) {
    mavo_check(queue);
    if (mavo_kernel_is_irq_or_masked())
        return kernel_queue_messages_waiting_from_isr(&queue->container);
    return kernel_queue_messages_waiting(&queue->container);
}

uint32_t mavo_message_queue_get_space(MavoMessageQueue* queue) {
    mavo_check(queue);
    if (!mavo_kernel_is_irq_or_masked())
        return kernel_queue_spaces_available(&queue->container);
    // Interrupts are masked around the interrupt form of the count, and the previous mask is put
    // back afterwards. With 8 slots and 3 messages waiting the space is 5.
    uint32_t mask = kernel_set_interrupt_mask();
    uint32_t space = queue->msg_count - kernel_queue_messages_waiting_from_isr(&queue->container);
    kernel_clear_interrupt_mask(mask);
    return space;
}

MavoEventLoopLink* mavo_message_queue_event_loop_get_link(MavoEventLoopObject* object) {
    MavoMessageQueue* queue = (MavoMessageQueue*)object;
    mavo_check(queue);
    return &queue->event_loop_link;
}

// The levels mirror the signals in the two tables: a put raises In and leaves something to count,
// a get raises Out and leaves a free slot. An event other than exactly In or Out is fatal.
bool mavo_message_queue_event_loop_get_level(MavoEventLoopObject* object, MavoEventLoopEvent event) {
    MavoMessageQueue* queue = (MavoMessageQueue*)object;
    mavo_check(queue);
    if (event == MavoEventLoopEventIn)
        return mavo_message_queue_get_count(queue) > 0;
    if (event == MavoEventLoopEventOut)
        return mavo_message_queue_get_space(queue) > 0;
    mavo_crash(NULL);
}

const MavoEventLoopContract mavo_message_queue_event_loop_contract = {
    .get_link = mavo_message_queue_event_loop_get_link,
    .get_level = mavo_message_queue_event_loop_get_level,
};

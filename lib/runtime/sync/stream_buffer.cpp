/*
 * Carries a stream of bytes between a writer and a reader through a kernel stream buffer stored in
 * the object's own heap block. Send and receive go through stream_buffer_run, which picks the
 * interrupt or thread form and returns the bytes moved instead of a status. The public functions
 * then notify the event-loop link: a send once the trigger level is reached, a receive whenever it
 * took something.
 */
#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/sync/sync_operation.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"

struct MavoStreamBuffer {
    KernelStreamBufferStatic container; // first: the kernel handle is the object's address
    MavoEventLoopLink event_loop_link;
    size_t trigger_level; // readers are told once this many bytes are there
    uint8_t storage[];    // size + 1 bytes
};

namespace {

// Separate from SyncQueueOperation because these calls take a length and return a byte count where
// the queue calls return a bool.
typedef struct {
    size_t (*from_isr)(KernelStreamBufferHandle buffer, void* data, size_t length, bool* woken);
    size_t (*from_thread)(KernelStreamBufferHandle buffer, void* data, size_t length, uint32_t timeout);
} StreamBufferOperation;

// The send forms take the data as read-only; the table's shape is the receive's.
size_t send_from_isr(KernelStreamBufferHandle buffer, void* data, size_t length, bool* woken) {
    return kernel_stream_buffer_send_from_isr(buffer, data, length, woken);
}

size_t send_from_thread(KernelStreamBufferHandle buffer, void* data, size_t length, uint32_t timeout) {
    return kernel_stream_buffer_send(buffer, data, length, timeout);
}

const StreamBufferOperation stream_buffer_send = {send_from_isr, send_from_thread};
const StreamBufferOperation stream_buffer_receive = {kernel_stream_buffer_receive_from_isr,
                                                     kernel_stream_buffer_receive};

// An interrupt moves what fits at once and switches on its exit to a task it woke; a thread waits.
size_t stream_buffer_run(const StreamBufferOperation* operation, MavoStreamBuffer* buffer, void* data,
                         size_t length, uint32_t timeout) {
    if (cortex_get_ipsr() == 0)
        return operation->from_thread(&buffer->container, data, length, timeout);
    // Stays false unless the kernel call reports a woken task, so no switch is requested without
    // need.
    bool woken = false;
    size_t moved = operation->from_isr(&buffer->container, data, length, &woken);
    kernel_yield_from_isr(woken);
    return moved;
}

} // namespace

MavoStreamBuffer* mavo_stream_buffer_alloc(size_t size, size_t trigger_level) {
    mavo_check(size != 0);
    mavo_check(cortex_get_ipsr() == 0);
    // The block holds one byte more than the size given to the kernel: for a size of 64, 65
    // storage bytes follow the struct.
    MavoStreamBuffer* buffer = (MavoStreamBuffer*)malloc(sizeof(MavoStreamBuffer) + size + 1);
    mavo_check(kernel_stream_buffer_create_static(size, trigger_level, buffer->storage, &buffer->container) ==
               &buffer->container);
    buffer->trigger_level = trigger_level;
    return buffer;
}

void mavo_stream_buffer_free(MavoStreamBuffer* buffer) {
    mavo_check(buffer);
    sync_check_free(&buffer->event_loop_link);
    free(buffer);
}

// The result may be less than length, down to 0 when nothing fitted in time, so the caller has to
// compare it and resend the rest.
size_t mavo_stream_buffer_send(MavoStreamBuffer* buffer, const void* data, size_t length, uint32_t timeout) {
    mavo_check(buffer);
    size_t sent = stream_buffer_run(&stream_buffer_send, buffer, (void*)data, length, timeout);
    // Looks at the total now in the buffer, not at this send alone. With a trigger level of 10, a
    // first send of 6 bytes is silent and a further 5 bring it to 11 and notify. If the reader has
    // drained the buffer meanwhile, nothing is signalled.
    if (sent > 0 && kernel_stream_buffer_bytes_available(&buffer->container) >= buffer->trigger_level)
        mavo_event_loop_link_notify(&buffer->event_loop_link, MavoEventLoopEventIn);
    return sent;
}

size_t mavo_stream_buffer_receive(MavoStreamBuffer* buffer, void* data, size_t length, uint32_t timeout) {
    mavo_check(buffer);
    size_t received = stream_buffer_run(&stream_buffer_receive, buffer, data, length, timeout);
    // No threshold applies in this direction: a single byte taken already makes room for a writer.
    if (received > 0)
        mavo_event_loop_link_notify(&buffer->event_loop_link, MavoEventLoopEventOut);
    return received;
}

size_t mavo_stream_buffer_bytes_available(MavoStreamBuffer* buffer) {
    mavo_check(buffer);
    return kernel_stream_buffer_bytes_available(&buffer->container);
}

MavoEventLoopLink* mavo_stream_buffer_event_loop_get_link(MavoEventLoopObject* object) {
    MavoStreamBuffer* buffer = (MavoStreamBuffer*)object;
    mavo_check(buffer);
    return &buffer->event_loop_link;
}

// A single byte counts as readable here, whatever the trigger level, so a loop asking for the
// level can get true before a send has notified it.
bool mavo_stream_buffer_event_loop_get_level(MavoEventLoopObject* object, MavoEventLoopEvent event) {
    MavoStreamBuffer* buffer = (MavoStreamBuffer*)object;
    mavo_check(buffer);
    if (event == MavoEventLoopEventIn)
        return kernel_stream_buffer_bytes_available(&buffer->container) > 0;
    if (event == MavoEventLoopEventOut)
        return kernel_stream_buffer_spaces_available(&buffer->container) > 0;
    mavo_crash(NULL);
}

const MavoEventLoopContract mavo_stream_buffer_event_loop_contract = {
    .get_link = mavo_stream_buffer_event_loop_get_link,
    .get_level = mavo_stream_buffer_event_loop_get_level,
};

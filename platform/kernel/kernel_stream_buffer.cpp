// Stream buffers: a byte ring for one writer and one reader. A blocked side waits on its notification index
// 0; the reader is woken once the trigger level is reached, the writer once any space is freed.
#include <string.h>

#include "platform/kernel/kernel_internal.h"

namespace {

constexpr uint32_t kNotifyIndex = 0;

KernelScheduler& s = kernel_scheduler;

size_t bytes_in(const KernelStreamBufferStatic* buffer) {
    return (buffer->head + buffer->length - buffer->tail) % buffer->length;
}

size_t space_in(const KernelStreamBufferStatic* buffer) {
    return buffer->length - 1 - bytes_in(buffer);
}

size_t write_bytes(KernelStreamBufferStatic* buffer, const uint8_t* data, size_t length) {
    size_t count = length < space_in(buffer) ? length : space_in(buffer);
    for (size_t i = 0; i < count; i++) {
        buffer->storage[buffer->head] = data[i];
        buffer->head = (buffer->head + 1) % buffer->length;
    }
    return count;
}

size_t read_bytes(KernelStreamBufferStatic* buffer, uint8_t* data, size_t length) {
    size_t count = length < bytes_in(buffer) ? length : bytes_in(buffer);
    for (size_t i = 0; i < count; i++) {
        data[i] = buffer->storage[buffer->tail];
        buffer->tail = (buffer->tail + 1) % buffer->length;
    }
    return count;
}

// After a write: the waiting reader, if the trigger level is reached. Returns the task to notify.
KernelTaskStatic* reader_to_wake(KernelStreamBufferStatic* buffer) {
    KernelTaskStatic* reader = buffer->waiting_reader;
    if (!reader || bytes_in(buffer) < buffer->trigger_level)
        return NULL;
    buffer->waiting_reader = NULL;
    return reader;
}

KernelTaskStatic* writer_to_wake(KernelStreamBufferStatic* buffer) {
    KernelTaskStatic* writer = buffer->waiting_writer;
    buffer->waiting_writer = NULL;
    return writer;
}

// A count taken with interrupts masked, so that no interrupt-side transfer moves the ends meanwhile.
size_t measured(KernelStreamBufferHandle buffer, size_t (*measure)(const KernelStreamBufferStatic*)) {
    kernel_assert(buffer);
    uint32_t mask = kernel_set_interrupt_mask();
    size_t count = measure(buffer);
    kernel_clear_interrupt_mask(mask);
    return count;
}

// Wakes the task a transfer freed, if any: from an interrupt through the interrupt-safe form.
void notify_side(KernelTaskStatic* task, bool from_isr, bool* woken) {
    if (!task)
        return;
    if (from_isr)
        kernel_task_notify_from_isr(task, kNotifyIndex, 0, KernelNotifyNoAction, NULL, woken);
    else
        kernel_task_notify(task, kNotifyIndex, 0, KernelNotifyNoAction, NULL);
}

size_t write_and_wake(KernelStreamBufferStatic* buffer, const void* data, size_t length, bool from_isr,
                      bool* woken) {
    size_t written = write_bytes(buffer, static_cast<const uint8_t*>(data), length);
    notify_side(written ? reader_to_wake(buffer) : NULL, from_isr, woken);
    return written;
}

size_t read_and_wake(KernelStreamBufferStatic* buffer, void* data, size_t length, bool from_isr,
                     bool* woken) {
    size_t count = read_bytes(buffer, static_cast<uint8_t*>(data), length);
    notify_side(count ? writer_to_wake(buffer) : NULL, from_isr, woken);
    return count;
}

// Waits on the notification for one side, inside the caller's critical section; false when the deadline has
// passed.
bool wait_side(KernelTaskStatic** side, uint64_t deadline) {
    if (s.tick >= deadline)
        return false;
    kernel_assert(*side == NULL); // one reader and one writer only
    kernel_task_notify_state_clear(NULL, kNotifyIndex);
    *side = s.current;
    uint32_t ticks =
        deadline == KERNEL_DEADLINE_NEVER ? KERNEL_WAIT_FOREVER : static_cast<uint32_t>(deadline - s.tick);
    kernel_exit_critical();
    kernel_task_notify_wait(kNotifyIndex, 0, 0, NULL, ticks);
    kernel_enter_critical();
    if (*side == s.current)
        *side = NULL;
    return true;
}

} // namespace

KernelStreamBufferHandle kernel_stream_buffer_create_static(size_t size, size_t trigger_level,
                                                            uint8_t* storage,
                                                            KernelStreamBufferStatic* buffer) {
    kernel_assert(buffer && storage && size > 0 && trigger_level <= size);
    memset(buffer, 0, sizeof *buffer);
    buffer->storage = storage;
    buffer->length = size + 1;
    buffer->trigger_level = trigger_level == 0 ? 1 : trigger_level;
    return buffer;
}

size_t kernel_stream_buffer_send(KernelStreamBufferHandle buffer, const void* data, size_t length,
                                 uint32_t ticks) {
    kernel_assert(buffer && (data || length == 0));
    kernel_assert_may_block(ticks);
    uint64_t deadline = kernel_deadline_after(ticks);
    // Waits for room for the whole write; one larger than the buffer waits for an empty buffer.
    size_t wanted = length < buffer->length - 1 ? length : buffer->length - 1;
    kernel_enter_critical();
    while (space_in(buffer) < wanted && wait_side(&buffer->waiting_writer, deadline)) {
    }
    size_t written = write_and_wake(buffer, data, length, false, NULL);
    kernel_exit_critical();
    return written;
}

size_t kernel_stream_buffer_receive(KernelStreamBufferHandle buffer, void* data, size_t length,
                                    uint32_t ticks) {
    kernel_assert(buffer && (data || length == 0));
    kernel_assert_may_block(ticks);
    uint64_t deadline = kernel_deadline_after(ticks);
    kernel_enter_critical();
    while (bytes_in(buffer) == 0 && wait_side(&buffer->waiting_reader, deadline)) {
    }
    size_t count = read_and_wake(buffer, data, length, false, NULL);
    kernel_exit_critical();
    return count;
}

size_t kernel_stream_buffer_send_from_isr(KernelStreamBufferHandle buffer, const void* data, size_t length,
                                          bool* woken) {
    kernel_assert(buffer && (data || length == 0));
    uint32_t mask = kernel_set_interrupt_mask();
    size_t written = write_and_wake(buffer, data, length, true, woken);
    kernel_clear_interrupt_mask(mask);
    return written;
}

size_t kernel_stream_buffer_receive_from_isr(KernelStreamBufferHandle buffer, void* data, size_t length,
                                             bool* woken) {
    kernel_assert(buffer && (data || length == 0));
    uint32_t mask = kernel_set_interrupt_mask();
    size_t count = read_and_wake(buffer, data, length, true, woken);
    kernel_clear_interrupt_mask(mask);
    return count;
}

size_t kernel_stream_buffer_bytes_available(KernelStreamBufferHandle buffer) {
    return measured(buffer, bytes_in);
}

size_t kernel_stream_buffer_spaces_available(KernelStreamBufferHandle buffer) {
    return measured(buffer, space_in);
}

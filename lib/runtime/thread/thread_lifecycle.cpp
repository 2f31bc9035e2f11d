// A thread's life on its own task, and the reaper that deletes finished tasks on the Init thread.
#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/string/string.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/thread.h"
#include "lib/runtime/thread/thread_internal.h"

#define TAG "MavoThread"

namespace {

// Finished threads that can wait for the reaper; when eight are queued, the next one blocks in its
// put.
constexpr uint32_t kScrubQueueLength = 8;
// Lets the thread's last frees settle before its balance is taken.
constexpr uint32_t kHeapSettleMs = 33;

// Carries pointers to finished threads from mavo_thread_body to mavo_thread_scrub.
// mavo_thread_init must create it before either uses it.
MavoMessageQueue* thread_scrub_queue;

// Runs on the finishing thread itself. The balance is read before tracing is switched off, and
// anything but zero is logged as an error.
void thread_report_heap_balance(MavoThread* thread) {
    mavo_delay_ms(kHeapSettleMs);
    MavoThreadId id = mavo_thread_get_id(thread);
    thread->heap_size = memmgr_heap_get_thread_memory(id);
    mavo_log_print_format(thread->heap_size ? MavoLogLevelError : MavoLogLevelInfo, TAG,
                          "%s allocation balance: %zu", thread->name ? thread->name : "Thread",
                          thread->heap_size);
    memmgr_heap_disable_thread_trace(id);
}

void thread_flush_output(MavoThread* thread) {
    size_t size = mavo_string_size(thread->output.buffer);
    if (size == 0) {
        return;
    }
    const char* data = mavo_string_get_cstr(thread->output.buffer);
    if (thread->output.write_callback) {
        thread->output.write_callback(data, size, thread->output.context);
    } else {
        mavo_log_tx((const uint8_t*)data, size);
    }
    // Reset only after the write, since data points into this string. A restarted thread then
    // begins with an empty buffer.
    mavo_string_reset(thread->output.buffer);
}

} // namespace

void mavo_thread_init(void) {
    thread_scrub_queue = mavo_message_queue_alloc(kScrubQueueLength, sizeof(MavoThread*));
}

void mavo_thread_body(void* context) {
    MavoThread* thread = (MavoThread*)context;
    mavo_check(thread);
    // A task must arrive with an empty slot; the reaper clears it so that the same thread object
    // can be started again.
    mavo_check(kernel_task_get_tls(NULL, MAVO_THREAD_TLS_SLOT) == NULL);
    kernel_task_set_tls(NULL, MAVO_THREAD_TLS_SLOT, thread);

    mavo_check(thread->state == MavoThreadStateStarting);
    mavo_thread_set_state(thread, MavoThreadStateRunning);

    if (thread->heap_trace_enabled) {
        memmgr_heap_enable_thread_trace(mavo_thread_get_id(thread));
    }
    thread->ret = thread->callback(thread->context);
    if (thread->is_service) {
        mavo_crash("Service threads MUST NOT return");
    }
    if (thread->heap_trace_enabled) {
        thread_report_heap_balance(thread);
    }

    mavo_check(thread->state == MavoThreadStateRunning);
    thread_flush_output(thread);

    mavo_thread_set_state(thread, MavoThreadStateStopping);
    // Once queued, the thread may be deleted at any moment, so nothing after this line may touch
    // it. Output and heap report are therefore finished first.
    mavo_check(mavo_message_queue_put(thread_scrub_queue, &thread, MavoWaitForever) == MavoStatusOk);
    // A task function must not return, and its stack is still in use here, so it parks until the
    // reaper deletes it from another task.
    kernel_task_suspend(NULL);
    mavo_crash("You are doing it wrong");
}

void mavo_thread_scrub(void) {
    for (;;) {
        MavoThread* thread = NULL;
        mavo_check(mavo_message_queue_get(thread_scrub_queue, &thread, MavoWaitForever) == MavoStatusOk);
        KernelTaskHandle task = (KernelTaskHandle)mavo_thread_get_id(thread);
        kernel_task_delete(task);
        mavo_check(kernel_task_get_tls(task, MAVO_THREAD_TLS_SLOT) == thread);
        kernel_task_set_tls(task, MAVO_THREAD_TLS_SLOT, NULL);
        // Has to be the last step: as soon as the state reads Stopped, a joiner may free or
        // restart the thread, whose memory holds the task's control block and the slot cleared
        // above.
        mavo_thread_set_state(thread, MavoThreadStateStopped);
    }
}

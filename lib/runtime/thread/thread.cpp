// Thread objects: allocation, configuration, start, join and identity.
#include "lib/runtime/thread/thread.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/string/string.h"
#include "lib/runtime/thread/thread_internal.h"
#include "platform/stm32u5/core/cortex.h"
#include "targets/board/memory/memory.h"

namespace {

// Ticks that join sleeps between two looks at the state, so a caller may notice the stop about 2
// ms late.
constexpr uint32_t kJoinPollTicks = 2;

// strdup must not be given NULL, so a NULL text becomes a NULL field, which free later accepts.
char* thread_strdup_or_null(const char* text) {
    return text ? strdup(text) : NULL;
}

void thread_init_common(MavoThread* thread) {
    thread->output.buffer = mavo_string_alloc();
    thread->input.unread_buffer = mavo_string_alloc();

    MavoThread* parent = NULL;
    // Before the scheduler runs there is no creating thread to inherit from, so the id is fixed.
    // Later the parent's id is copied, not shared, and each thread can free its own.
    if (!mavo_kernel_is_running()) {
        thread->appid = strdup("driver");
    } else {
        parent = mavo_thread_get_current();
        thread->appid = strdup(parent && parent->appid ? parent->appid : "unknown");
    }
    thread->priority = MavoThreadPriorityNormal;

    switch (mavo_hal_memory_get_heap_track_mode()) {
    case MavoHalMemoryHeapTrackModeAll:
        thread->heap_trace_enabled = true;
        break;
    // Tracing passes from parent to child. Without a parent, as before the scheduler starts or on
    // a task that is no MavoThread, the flag is left alone.
    case MavoHalMemoryHeapTrackModeTree:
        if (parent) {
            thread->heap_trace_enabled = parent->heap_trace_enabled;
        }
        break;
    default:
        break;
    }
}

// The gate for setters, start and free. A started thread gets back to Stopped only through the
// reaper, once its task is deleted, so name, stack and callback cannot change under a live task.
void thread_check_stopped(const MavoThread* thread) {
    mavo_check(thread);
    mavo_check(thread->state == MavoThreadStateStopped);
}

} // namespace

// The callback runs on whichever task makes the change: the starter for Starting, the thread
// itself for Running and Stopping, the reaper for Stopped. A slow callback in the last case holds
// up the deletion of other finished threads.
void mavo_thread_set_state(MavoThread* thread, MavoThreadState state) {
    thread->state = state;
    if (thread->state_callback) {
        thread->state_callback(thread, state, thread->state_context);
    }
}

MavoThread* mavo_thread_alloc(void) {
    MavoThread* thread = (MavoThread*)malloc(sizeof(MavoThread));
    thread_init_common(thread);
    return thread;
}

MavoThread* mavo_thread_alloc_ex(const char* name, uint32_t stack_size, MavoThreadCallback callback,
                                 void* context) {
    MavoThread* thread = mavo_thread_alloc();
    mavo_thread_set_name(thread, name);
    mavo_thread_set_stack_size(thread, stack_size);
    mavo_thread_set_callback(thread, callback);
    mavo_thread_set_context(thread, context);
    return thread;
}

// The stack is taken from the pool directly because mavo_thread_set_stack_size refuses service
// threads. Its size checks do not run here, so the caller must pass a nonzero multiple of 4.
MavoThread* mavo_thread_alloc_service(const char* name, uint32_t stack_size, MavoThreadCallback callback,
                                      void* context) {
    MavoThread* thread = (MavoThread*)memmgr_alloc_from_pool(sizeof(MavoThread));
    thread_init_common(thread);
    thread->stack_buffer = (uint32_t*)memmgr_alloc_from_pool(stack_size);
    thread->stack_size = stack_size;
    thread->is_service = true;
    mavo_thread_set_name(thread, name);
    mavo_thread_set_callback(thread, callback);
    mavo_thread_set_context(thread, context);
    return thread;
}

void mavo_thread_free(MavoThread* thread) {
    thread_check_stopped(thread);
    // A service's object and stack come from the pool, not from malloc, so they must not reach
    // free.
    mavo_check(!thread->is_service);
    free(thread->name);
    free(thread->appid);
    free(thread->stack_buffer);
    mavo_string_free(thread->output.buffer);
    mavo_string_free(thread->input.unread_buffer);
    free(thread);
}

void mavo_thread_set_name(MavoThread* thread, const char* name) {
    thread_check_stopped(thread);
    free(thread->name);
    thread->name = thread_strdup_or_null(name);
}

void mavo_thread_set_appid(MavoThread* thread, const char* appid) {
    thread_check_stopped(thread);
    free(thread->appid);
    thread->appid = thread_strdup_or_null(appid);
}

// Sizes are in bytes. The old stack is released and its contents are not carried over.
void mavo_thread_set_stack_size(MavoThread* thread, size_t stack_size) {
    thread_check_stopped(thread);
    mavo_check(stack_size > 0);
    mavo_check(stack_size <= MAVO_THREAD_STACK_SIZE_MAX);
    // Start hands the kernel a count of 4-byte words, so a remainder would be lost. The largest
    // size, 262140, gives 65535 words.
    mavo_check(stack_size % 4 == 0);
    mavo_check(!thread->is_service);
    free(thread->stack_buffer);
    thread->stack_buffer = (uint32_t*)malloc(stack_size);
    thread->stack_size = stack_size;
}

void mavo_thread_set_callback(MavoThread* thread, MavoThreadCallback callback) {
    thread_check_stopped(thread);
    thread->callback = callback;
}

void mavo_thread_set_context(MavoThread* thread, void* context) {
    thread_check_stopped(thread);
    thread->context = context;
}

void mavo_thread_set_priority(MavoThread* thread, MavoThreadPriority priority) {
    thread_check_stopped(thread);
    mavo_check(priority <= MavoThreadPriorityIsr);
    thread->priority = priority;
}

void mavo_thread_set_state_callback(MavoThread* thread, MavoThreadStateCallback callback) {
    thread_check_stopped(thread);
    thread->state_callback = callback;
}

void mavo_thread_set_signal_callback(MavoThread* thread, MavoThreadSignalCallback callback, void* context) {
    mavo_check(thread);
    // While a thread is active only the thread itself may swap the handler, so no other task can
    // change the callback and context pair under it.
    mavo_check(thread->state == MavoThreadStateStopped || thread == mavo_thread_get_current());
    thread->signal_callback = callback;
    thread->signal_context = context;
}

MavoThreadSignalCallback mavo_thread_get_signal_callback(const MavoThread* thread) {
    mavo_check(thread);
    return thread->signal_callback;
}

void mavo_thread_start(MavoThread* thread) {
    thread_check_stopped(thread);
    mavo_check(thread->callback);
    mavo_check(thread->stack_size > 0);
    // Must come before the task is created: the new task may run at once, and mavo_thread_body
    // checks for Starting.
    mavo_thread_set_state(thread, MavoThreadStateStarting);
    // The depth is in words, so a 2048-byte stack is passed as 512.
    KernelTaskHandle handle =
        kernel_task_create_static(mavo_thread_body, thread->name, (uint32_t)(thread->stack_size / 4), thread,
                                  (uint32_t)thread->priority, thread->stack_buffer, &thread->container);
    // Thread ids, the reaper and the heap trace all use the thread's address as its task handle.
    // This holds only while container is the first member.
    mavo_check((void*)handle == (void*)thread);
}

// Polls the state, so it needs the reaper loop to be running and must be called where
// mavo_delay_tick is allowed. A service never stops and a thread cannot outwait itself, so both
// are refused. A thread that was never started returns at once.
bool mavo_thread_join(MavoThread* thread) {
    mavo_check(thread);
    mavo_check(!thread->is_service);
    mavo_check(thread != mavo_thread_get_current());
    while (thread->state != MavoThreadStateStopped) {
        mavo_delay_tick(kJoinPollTicks);
    }
    return true;
}

MavoThreadState mavo_thread_get_state(MavoThread* thread) {
    mavo_check(thread);
    return thread->state;
}

// The result is readable only after the stop, so join first. The value stays until the next run
// overwrites it.
int32_t mavo_thread_get_return_code(MavoThread* thread) {
    thread_check_stopped(thread);
    return thread->ret;
}

MavoThreadId mavo_thread_get_id(MavoThread* thread) {
    mavo_check(thread);
    return (MavoThreadId)thread;
}

MavoThreadId mavo_thread_get_current_id(void) {
    return (MavoThreadId)kernel_task_get_current();
}

// The lookup goes through the thread-local slot rather than casting the handle, because the
// kernel's own tasks have handles but no MavoThread around them.
MavoThread* mavo_thread_get_current(void) {
    KernelTaskHandle task = kernel_task_get_current();
    return task ? (MavoThread*)kernel_task_get_tls(task, MAVO_THREAD_TLS_SLOT) : NULL;
}

// The returned text is the thread's own string, not a copy: it dies when the thread is freed or
// given a new id. It can be NULL if the id was set to NULL.
const char* mavo_thread_get_appid(MavoThreadId thread_id) {
    if (cortex_get_ipsr() != 0 || thread_id == NULL) {
        return "system";
    }
    MavoThread* thread = (MavoThread*)kernel_task_get_tls((KernelTaskHandle)thread_id, MAVO_THREAD_TLS_SLOT);
    return thread ? thread->appid : "system";
}

// Changes only the running task. The priority field keeps its configured value, so a restarted
// thread begins with that one again.
void mavo_thread_set_current_priority(MavoThreadPriority priority) {
    mavo_check(priority <= MavoThreadPriorityIsr);
    kernel_task_set_priority(NULL, (uint32_t)priority);
}

void mavo_thread_yield(void) {
    mavo_check(cortex_get_ipsr() == 0);
    kernel_yield();
}

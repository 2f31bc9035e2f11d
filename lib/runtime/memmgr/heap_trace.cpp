// Per-thread accounting: thread id -> (block address -> block size). The guard keeps the dictionaries' own
// allocations out of the accounts.

#include <stdint.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/memmgr/heap_internal.h"
#include "lib/runtime/memmgr/heap_trace_map.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "platform/kernel/kernel.h"

// Keeps a dictionary of allocated blocks for each thread switched on for tracing, and adds up
// their sizes on request. The allocation and free hooks find the running task's dictionary through
// heap_trace_current_blocks and do nothing when there is none. memmgr_heap_init_trace must have
// created the outer dictionary before a thread is enabled; enabling, disabling and summing run
// with the heap suspended.
static HeapTraceMap* heap_trace_threads;
static uint32_t heap_trace_guard;

// The running task's block dictionary, or NULL when nothing is to be recorded.
static HeapTraceMap* heap_trace_current_blocks(void) {
    if (heap_trace_guard != 0 || heap_trace_threads == NULL || !kernel_scheduler_started()) {
        return NULL;
    }
    KernelTaskHandle task = kernel_task_get_current();
    uintptr_t blocks;
    // The outer dictionary is filled under thread ids but searched by task handle, so both must be
    // the same value for a thread.
    if (task == NULL || !heap_trace_map_get(heap_trace_threads, (uintptr_t)task, &blocks)) {
        return NULL;
    }
    return (HeapTraceMap*)blocks;
}

void memmgr_heap_trace_alloc(void* pointer, size_t block_size) {
    HeapTraceMap* blocks = heap_trace_current_blocks();
    if (blocks != NULL) {
        heap_trace_guard++;
        // Growing the table allocates and frees on the heap; the raised guard stops the hooks from
        // changing the same table halfway through.
        heap_trace_map_put(blocks, (uintptr_t)pointer, block_size);
        heap_trace_guard--;
    }
}

void memmgr_heap_trace_free(void* pointer) {
    HeapTraceMap* blocks = heap_trace_current_blocks();
    if (blocks != NULL) {
        heap_trace_guard++;
        // The result is ignored because the block may predate tracing or have been recorded for
        // another task.
        heap_trace_map_remove(blocks, (uintptr_t)pointer);
        heap_trace_guard--;
    }
}

void memmgr_heap_init_trace(void) {
    heap_trace_guard++;
    heap_trace_threads = heap_trace_map_alloc();
    heap_trace_guard--;
}

void memmgr_heap_enable_thread_trace(MavoThreadId thread_id) {
    bool suspended = memmgr_heap_suspend();
    memmgr_heap_initialise();
    heap_trace_guard++;
    mavo_check(!heap_trace_map_get(heap_trace_threads, (uintptr_t)thread_id, NULL));
    heap_trace_map_put(heap_trace_threads, (uintptr_t)thread_id, (uintptr_t)heap_trace_map_alloc());
    heap_trace_guard--;
    memmgr_heap_resume(suspended);
}

void memmgr_heap_disable_thread_trace(MavoThreadId thread_id) {
    bool suspended = memmgr_heap_suspend();
    heap_trace_guard++;
    uintptr_t blocks = 0;
    // The lookup inside the check also fills blocks, so the condition must be evaluated for the
    // free below to work.
    mavo_check(heap_trace_threads != NULL &&
               heap_trace_map_get(heap_trace_threads, (uintptr_t)thread_id, &blocks));
    heap_trace_map_remove(heap_trace_threads, (uintptr_t)thread_id);
    heap_trace_map_free((HeapTraceMap*)blocks);
    heap_trace_guard--;
    memmgr_heap_resume(suspended);
}

static void heap_trace_sum_allocated(uintptr_t pointer, uintptr_t block_size, void* context) {
    // A free by another task leaves its entry here, since only the freeing task's dictionary is
    // searched; blocks no longer allocated are skipped.
    if (memmgr_heap_block_is_allocated((const void*)pointer)) {
        *(size_t*)context += block_size;
    }
}

size_t memmgr_heap_get_thread_memory(MavoThreadId thread_id) {
    bool suspended = memmgr_heap_suspend();
    size_t total = SIZE_MAX;
    uintptr_t blocks;
    if (heap_trace_threads != NULL && heap_trace_map_get(heap_trace_threads, (uintptr_t)thread_id, &blocks)) {
        total = 0;
        heap_trace_map_for_each((const HeapTraceMap*)blocks, heap_trace_sum_allocated, &total);
    }
    memmgr_heap_resume(suspended);
    return total;
}

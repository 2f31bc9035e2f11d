#pragma once
// The one heap of the system: first fit over an address-ordered free list that merges neighbours on free,
// 8-byte blocks, zero-filled allocations and frees, statistics for the crash report, and optional per-thread
// accounting of allocations. Failure is fatal ("out of memory", "malloc(0)", "memmgt in ISR"): no allocation
// ever returns NULL, so callers never test for it.
//
// Inside the image malloc, free, calloc, realloc and strdup are these functions (libc_alloc.cpp); the host
// process that loads the image keeps its own allocator.

#include <stddef.h>

#include "lib/runtime/thread/thread.h"

#ifdef __cplusplus
extern "C" {
#endif

// The allocator itself, under the names the kernel uses.
void* pvPortMalloc(size_t size);
void vPortFree(void* pointer);
size_t xPortGetTotalHeapSize(void);
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void); // the watermark: never rises

// calloc, realloc and strdup of the image. n * size overflowing is out of memory. realloc always moves the
// block; size 0 frees it and answers NULL.
void* memmgr_calloc(size_t count, size_t size);
void* memmgr_realloc(void* pointer, size_t size);
char* memmgr_strdup(const char* text);

// Memory that is never freed: the board's own pool when it has one, else the heap.
void* memmgr_alloc_from_pool(size_t size);

// Per-thread accounting: while a thread is traced, the blocks it allocates are recorded with their sizes.
void memmgr_heap_init_trace(void);
void memmgr_heap_enable_thread_trace(MavoThreadId thread_id);
void memmgr_heap_disable_thread_trace(MavoThreadId thread_id);
// Bytes (headers included) of the thread's recorded blocks still allocated; SIZE_MAX when it is not traced.
size_t memmgr_heap_get_thread_memory(MavoThreadId thread_id);

#ifdef __cplusplus
}
#endif

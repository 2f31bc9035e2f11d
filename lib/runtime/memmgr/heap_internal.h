#pragma once
// What the allocator shares with its thread accounting.

#include <stdbool.h>
#include <stddef.h>

// Suspends the scheduler when it runs (allocation never masks interrupts); answers whether it did.
bool memmgr_heap_suspend(void);
void memmgr_heap_resume(bool suspended);

// Sets the heap up on first use; called with the scheduler suspended.
void memmgr_heap_initialise(void);

// A user pointer's block is allocated: its header shows the allocated bit and no free-list link.
bool memmgr_heap_block_is_allocated(const void* pointer);

// Accounting hooks, called with the scheduler suspended.
void memmgr_heap_trace_alloc(void* pointer, size_t block_size);
void memmgr_heap_trace_free(void* pointer);

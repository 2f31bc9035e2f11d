#pragma once
// A small dictionary from non-zero pointer-sized keys to pointer-sized values, kept on the heap itself:
// open addressing with linear probing, doubled when three quarters full. Used by the heap's thread accounting
// with its recursion guard raised, so its own blocks are not accounted.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef struct HeapTraceMap HeapTraceMap;
typedef void (*HeapTraceMapVisit)(uintptr_t key, uintptr_t value, void* context);

HeapTraceMap* heap_trace_map_alloc(void);
void heap_trace_map_free(HeapTraceMap* map);
void heap_trace_map_put(HeapTraceMap* map, uintptr_t key, uintptr_t value); // replaces an existing value
bool heap_trace_map_get(const HeapTraceMap* map, uintptr_t key, uintptr_t* value);
bool heap_trace_map_remove(HeapTraceMap* map, uintptr_t key);
size_t heap_trace_map_size(const HeapTraceMap* map);
void heap_trace_map_for_each(const HeapTraceMap* map, HeapTraceMapVisit visit, void* context);

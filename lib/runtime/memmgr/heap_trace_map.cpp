/*
 * Stores the pairs in one array, each key at its hash position or in a later slot if that one was
 * taken. Lookup, insertion and removal share heap_trace_map_find, which stops at the key or at an
 * empty slot, so the array must never fill up; heap_trace_map_put grows it in time. Removal closes
 * the gap it makes instead of marking it. There is no locking here.
 */
#include "lib/runtime/memmgr/heap_trace_map.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/memmgr/memmgr.h"

// Must be a power of two, because slots are wrapped with capacity - 1 as a mask; doubling keeps it
// so.
#define HEAP_TRACE_MAP_INITIAL_CAPACITY 16u

typedef struct {
    uintptr_t key; // 0: empty slot
    uintptr_t value;
} HeapTraceMapEntry;

struct HeapTraceMap {
    HeapTraceMapEntry* entries;
    size_t capacity; // a power of two
    size_t size;
};

static size_t heap_trace_map_slot(const HeapTraceMap* map, uintptr_t key) {
    // Keys are aligned addresses: drop the always-zero bits, then spread the rest.
    uint64_t hash = (uint64_t)(key >> 3) * UINT64_C(0x9E3779B97F4A7C15);
    // Low product bits depend only on low key bits, so higher ones are used: with capacity 16,
    // bits 32 to 35 choose the slot.
    return (size_t)(hash >> 32) & (map->capacity - 1);
}

// Returns the key's slot, or the empty slot where it would go; callers tell the two apart by the
// slot's key.
static size_t heap_trace_map_find(const HeapTraceMap* map, uintptr_t key) {
    size_t slot = heap_trace_map_slot(map, key);
    while (map->entries[slot].key != 0 && map->entries[slot].key != key) {
        slot = (slot + 1) & (map->capacity - 1);
    }
    return slot;
}

static void heap_trace_map_resize(HeapTraceMap* map, size_t capacity) {
    HeapTraceMapEntry* old_entries = map->entries;
    size_t old_capacity = map->capacity;
    map->entries = (HeapTraceMapEntry*)memmgr_calloc(capacity, sizeof(HeapTraceMapEntry));
    map->capacity = capacity;
    for (size_t i = 0; i < old_capacity; i++) {
        if (old_entries[i].key != 0) {
            // The search already uses the new array and mask, so both are set before this loop; a
            // plain copy would leave keys away from their new positions.
            map->entries[heap_trace_map_find(map, old_entries[i].key)] = old_entries[i];
        }
    }
    vPortFree(old_entries);
}

HeapTraceMap* heap_trace_map_alloc(void) {
    // Relies on zero-filled memory: capacity 0 and NULL entries give the first resize nothing to
    // move, and size starts at 0.
    HeapTraceMap* map = (HeapTraceMap*)pvPortMalloc(sizeof(HeapTraceMap));
    heap_trace_map_resize(map, HEAP_TRACE_MAP_INITIAL_CAPACITY);
    return map;
}

void heap_trace_map_free(HeapTraceMap* map) {
    vPortFree(map->entries);
    vPortFree(map);
}

void heap_trace_map_put(HeapTraceMap* map, uintptr_t key, uintptr_t value) {
    mavo_check(key != 0);
    // With capacity 16, the twelfth key fits (48 > 48 is false) and the thirteenth doubles the
    // table first (52 > 48).
    if ((map->size + 1) * 4 > map->capacity * 3) {
        heap_trace_map_resize(map, map->capacity * 2);
    }
    HeapTraceMapEntry* entry = &map->entries[heap_trace_map_find(map, key)];
    if (entry->key == 0) {
        entry->key = key;
        map->size++;
    }
    entry->value = value;
}

bool heap_trace_map_get(const HeapTraceMap* map, uintptr_t key, uintptr_t* value) {
    const HeapTraceMapEntry* entry = &map->entries[heap_trace_map_find(map, key)];
    if (entry->key == 0) {
        return false;
    }
    if (value != NULL) {
        *value = entry->value;
    }
    return true;
}

bool heap_trace_map_remove(HeapTraceMap* map, uintptr_t key) {
    size_t hole = heap_trace_map_find(map, key);
    if (map->entries[hole].key == 0) {
        return false;
    }
    map->entries[hole].key = 0;
    map->size--;
    // Moves later entries of the probe run back into the hole, so no lookup stops early at it.
    size_t mask = map->capacity - 1;
    for (size_t slot = (hole + 1) & mask; map->entries[slot].key != 0; slot = (slot + 1) & mask) {
        size_t home = heap_trace_map_slot(map, map->entries[slot].key);
        // Compares distances with wraparound. With capacity 16, hole 14 and slot 1, an entry with
        // home 15 stays (2 < 3), while one with home 14 moves (3 < 3 is false).
        bool home_after_hole = ((slot - home) & mask) < ((slot - hole) & mask);
        if (!home_after_hole) {
            map->entries[hole] = map->entries[slot];
            map->entries[slot].key = 0;
            hole = slot;
        }
    }
    return true;
}

size_t heap_trace_map_size(const HeapTraceMap* map) {
    return map->size;
}

// Visits in slot order, not insertion order. The visitor must not add or remove keys, since that
// can move entries or replace the array.
void heap_trace_map_for_each(const HeapTraceMap* map, HeapTraceMapVisit visit, void* context) {
    for (size_t i = 0; i < map->capacity; i++) {
        if (map->entries[i].key != 0) {
            visit(map->entries[i].key, map->entries[i].value, context);
        }
    }
}

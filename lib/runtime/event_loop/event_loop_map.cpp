/*
 * Keeps object and item pairs in one heap array ordered by object address. Lookup, insertion and
 * removal all start from the same lower-bound search and then test whether the entry found really
 * holds the object. Insertion checks for room instead of growing, so mavo_event_loop_map_reserve
 * has to run before it.
 */
#include "lib/runtime/event_loop/event_loop_map.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"

// Index of the first entry whose object is not below the given one.
static uint32_t mavo_event_loop_map_lower_bound(const MavoEventLoopMap* map,
                                                const MavoEventLoopObject* object) {
    uint32_t low = 0;
    uint32_t high = map->count;
    while (low < high) {
        // Halving the difference keeps the sum from overflowing.
        uint32_t middle = low + (high - low) / 2;
        if ((uintptr_t)map->entries[middle].object < (uintptr_t)object)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

MavoEventLoopItem* mavo_event_loop_map_find(const MavoEventLoopMap* map, const MavoEventLoopObject* object) {
    uint32_t index = mavo_event_loop_map_lower_bound(map, object);
    if (index < map->count && map->entries[index].object == object)
        return map->entries[index].item;
    return NULL;
}

void mavo_event_loop_map_reserve(MavoEventLoopMap* map) {
    if (map->count < map->capacity)
        return;
    // Capacity goes 4, 8, 16 and so on.
    uint32_t capacity = map->capacity ? map->capacity * 2 : 4;
    MavoEventLoopMapEntry* entries = (MavoEventLoopMapEntry*)malloc(capacity * sizeof(MavoEventLoopMapEntry));
    if (map->count)
        memcpy(entries, map->entries, map->count * sizeof(MavoEventLoopMapEntry));
    free(map->entries);
    map->entries = entries;
    map->capacity = capacity;
}

void mavo_event_loop_map_insert(MavoEventLoopMap* map, MavoEventLoopObject* object, MavoEventLoopItem* item) {
    mavo_check(map->count < map->capacity);
    uint32_t index = mavo_event_loop_map_lower_bound(map, object);
    // Addresses are unique, which lets the search stop at a single candidate.
    mavo_check(index == map->count || map->entries[index].object != object);
    // Opens a gap at index: with 3 entries and index 1, entries 1 and 2 move to 2 and 3.
    memmove(&map->entries[index + 1], &map->entries[index],
            (map->count - index) * sizeof(MavoEventLoopMapEntry));
    map->entries[index].object = object;
    map->entries[index].item = item;
    map->count++;
}

MavoEventLoopItem* mavo_event_loop_map_remove(MavoEventLoopMap* map, const MavoEventLoopObject* object) {
    uint32_t index = mavo_event_loop_map_lower_bound(map, object);
    if (index == map->count || map->entries[index].object != object)
        return NULL;
    MavoEventLoopItem* item = map->entries[index].item;
    // Lowered first, so count - index is the number of entries behind the removed one: from 4
    // entries with index 1, two move down.
    map->count--;
    memmove(&map->entries[index], &map->entries[index + 1],
            (map->count - index) * sizeof(MavoEventLoopMapEntry));
    return item;
}

void mavo_event_loop_map_release(MavoEventLoopMap* map) {
    free(map->entries);
    map->entries = NULL;
    map->count = 0;
    map->capacity = 0;
}

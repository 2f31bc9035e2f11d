#pragma once
// The loop's ordered map from object address to its subscription item: a sorted array searched by halving.
// Growing allocates, so it is done ahead of the critical section that inserts.

#include <stdint.h>

#include "lib/runtime/event_loop/event_loop_link.h"

typedef struct {
    MavoEventLoopObject* object;
    MavoEventLoopItem* item;
} MavoEventLoopMapEntry;

typedef struct {
    MavoEventLoopMapEntry* entries;
    uint32_t count;
    uint32_t capacity;
} MavoEventLoopMap;

MavoEventLoopItem* mavo_event_loop_map_find(const MavoEventLoopMap* map, const MavoEventLoopObject* object);
// Makes room for one more entry.
void mavo_event_loop_map_reserve(MavoEventLoopMap* map);
// Needs the room reserved; the object must not be there yet.
void mavo_event_loop_map_insert(MavoEventLoopMap* map, MavoEventLoopObject* object, MavoEventLoopItem* item);
// The removed item, or NULL when the object was not there.
MavoEventLoopItem* mavo_event_loop_map_remove(MavoEventLoopMap* map, const MavoEventLoopObject* object);
void mavo_event_loop_map_release(MavoEventLoopMap* map);

#pragma once
// The board's memory: the heap region of this image, the separate never-freed pool (none on this board) and
// which threads the heap accounts for.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uintptr_t start;
    size_t size_bytes;
} MavoHalMemoryRegion;

typedef enum {
    MavoHalMemoryHeapTrackModeNone = 0,
    MavoHalMemoryHeapTrackModeMain = 1,
    MavoHalMemoryHeapTrackModeTree = 2,
    MavoHalMemoryHeapTrackModeAll = 3,
} MavoHalMemoryHeapTrackMode;

// Region 0 is the heap; any other index is fatal.
const MavoHalMemoryRegion* mavo_hal_memory_get_region(uint32_t index);
// Memory that is never freed, or NULL when the board has no pool of its own.
void* mavo_hal_memory_alloc(size_t size);
MavoHalMemoryHeapTrackMode mavo_hal_memory_get_heap_track_mode(void);

#ifdef __cplusplus
}
#endif

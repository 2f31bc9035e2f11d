#include "targets/board/memory/memory.h"

#include "lib/runtime/check/check.h"
#include "platform/stm32u5/regs/memory.h"

// The heap ends below the 1 KiB main stack at the top of SRAM and takes the 2,066,152 bytes under it; static
// data lies below the heap.
#define MEMORY_SRAM_END (regs::memory::kSramBase + regs::memory::kSramSize)
#define MEMORY_MAIN_STACK_BYTES 1024u
#define MEMORY_HEAP_BYTES 2066152u

static const MavoHalMemoryRegion MEMORY_HEAP_REGION = {
    MEMORY_SRAM_END - MEMORY_MAIN_STACK_BYTES - MEMORY_HEAP_BYTES,
    MEMORY_HEAP_BYTES,
};

const MavoHalMemoryRegion* mavo_hal_memory_get_region(uint32_t index) {
    mavo_check(index == 0);
    return &MEMORY_HEAP_REGION;
}

void* mavo_hal_memory_alloc(size_t size) {
    return NULL;
}

MavoHalMemoryHeapTrackMode mavo_hal_memory_get_heap_track_mode(void) {
    return MavoHalMemoryHeapTrackModeNone;
}

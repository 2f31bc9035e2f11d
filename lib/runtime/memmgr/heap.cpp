#include <stdint.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/memmgr/heap_internal.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"
#include "targets/board/memory/memory.h"

// Header before every block's user area. Addresses are device addresses (SRAM), so 32 bits hold them.
typedef struct {
    uint32_t next; // next free block in address order while free; 0 while allocated
    uint32_t size; // whole block, header included; HEAP_ALLOCATED while allocated
} HeapBlock;
static_assert(sizeof(HeapBlock) == 8, "the block header is two words");

#define HEAP_HEADER_SIZE ((size_t)sizeof(HeapBlock))
#define HEAP_ALIGNMENT 8u
#define HEAP_ALLOCATED 0x80000000u
// A free block is split only when the rest is larger than this, so no block is too small to hold a header.
#define HEAP_MINIMUM_BLOCK_SIZE (2 * HEAP_HEADER_SIZE)
#define HEAP_MAXIMUM_REQUEST 0x7FFFFFFFu

static HeapBlock heap_start; // sentinel: its next is the first free block
static HeapBlock* heap_end;  // end marker in the last aligned header of the region
static uintptr_t heap_region_start;
static size_t heap_region_size;
static size_t heap_free_bytes;
static size_t heap_minimum_ever_free_bytes;
static bool heap_initialised;

static HeapBlock* heap_block_at(uint32_t address) {
    return (HeapBlock*)(uintptr_t)address;
}

static uint32_t heap_address_of(const HeapBlock* block) {
    return (uint32_t)(uintptr_t)block;
}

static HeapBlock* heap_header_of(const void* pointer) {
    return (HeapBlock*)((uintptr_t)pointer - HEAP_HEADER_SIZE);
}

bool memmgr_heap_suspend(void) {
    if (!kernel_scheduler_started()) {
        return false;
    }
    kernel_suspend_all();
    return true;
}

void memmgr_heap_resume(bool suspended) {
    if (suspended) {
        kernel_resume_all();
    }
}

bool memmgr_heap_block_is_allocated(const void* pointer) {
    const HeapBlock* block = heap_header_of(pointer);
    return (block->size & HEAP_ALLOCATED) != 0 && block->next == 0;
}

static void heap_init(void) {
    const MavoHalMemoryRegion* region = mavo_hal_memory_get_region(0);
    mavo_check(region != NULL);
    uintptr_t start = region->start;
    size_t size = region->size_bytes;
    if ((start & (HEAP_ALIGNMENT - 1)) != 0) {
        uintptr_t aligned = (start + HEAP_ALIGNMENT - 1) & ~(uintptr_t)(HEAP_ALIGNMENT - 1);
        size -= aligned - start;
        start = aligned;
    }
    uintptr_t end = (start + size - HEAP_HEADER_SIZE) & ~(uintptr_t)(HEAP_ALIGNMENT - 1);
    mavo_check(end <= UINT32_MAX);
    heap_region_start = start;
    heap_region_size = size;

    heap_end = (HeapBlock*)end;
    heap_end->next = 0;
    heap_end->size = 0;
    HeapBlock* first = (HeapBlock*)start;
    first->next = heap_address_of(heap_end);
    first->size = (uint32_t)(end - start);
    heap_start.next = heap_address_of(first);
    heap_start.size = 0;

    heap_free_bytes = first->size;
    heap_minimum_ever_free_bytes = first->size;
    heap_initialised = true;
    memmgr_heap_init_trace();
}

// Puts a block into the free list in address order, merged with the free blocks right before and after it.
static void heap_insert_free(HeapBlock* block) {
    HeapBlock* before = &heap_start;
    while (before->next < heap_address_of(block)) {
        before = heap_block_at(before->next);
    }
    if ((uintptr_t)before + before->size == (uintptr_t)block) {
        before->size += block->size;
        block = before;
    }
    HeapBlock* after = heap_block_at(before->next);
    if ((uintptr_t)block + block->size == (uintptr_t)after && after != heap_end) {
        block->size += after->size;
        block->next = after->next;
    } else {
        block->next = before->next;
    }
    if (block != before) {
        before->next = heap_address_of(block);
    }
}

// Size of the block serving a request, header and alignment included; 0 when no block can serve it.
static size_t heap_block_size_for(size_t size) {
    if (size == 0 || size > HEAP_MAXIMUM_REQUEST) {
        return 0;
    }
    size_t block_size = size + HEAP_HEADER_SIZE;
    if ((block_size & (HEAP_ALIGNMENT - 1)) != 0) {
        block_size += HEAP_ALIGNMENT - (block_size & (HEAP_ALIGNMENT - 1));
    }
    return block_size;
}

// First fit: takes the first free block large enough, splitting off the rest when that is worth a block.
static void* heap_take(size_t block_size) {
    if (block_size == 0 || block_size > heap_free_bytes) {
        return NULL;
    }
    HeapBlock* before = &heap_start;
    HeapBlock* block = heap_block_at(heap_start.next);
    while (block->size < block_size && block->next != 0) {
        before = block;
        block = heap_block_at(block->next);
    }
    if (block == heap_end) {
        return NULL;
    }
    before->next = block->next;
    if (block->size - block_size > HEAP_MINIMUM_BLOCK_SIZE) {
        HeapBlock* rest = (HeapBlock*)((uintptr_t)block + block_size);
        mavo_assert(((uintptr_t)rest & (HEAP_ALIGNMENT - 1)) == 0);
        rest->size = block->size - (uint32_t)block_size;
        block->size = (uint32_t)block_size;
        heap_insert_free(rest);
    }
    heap_free_bytes -= block->size;
    if (heap_free_bytes < heap_minimum_ever_free_bytes) {
        heap_minimum_ever_free_bytes = heap_free_bytes;
    }
    block->size |= HEAP_ALLOCATED;
    block->next = 0;
    void* pointer = (void*)((uintptr_t)block + HEAP_HEADER_SIZE);
    memmgr_heap_trace_alloc(pointer, block->size & ~HEAP_ALLOCATED);
    return pointer;
}

void memmgr_heap_initialise(void) {
    if (!heap_initialised) {
        heap_init();
    }
}

void* pvPortMalloc(size_t size) {
    if (cortex_get_ipsr() != 0) {
        mavo_crash("memmgt in ISR");
    }
    bool suspended = memmgr_heap_suspend();
    memmgr_heap_initialise();
    void* pointer = heap_take(heap_block_size_for(size));
    memmgr_heap_resume(suspended);
    if (pointer == NULL) {
        mavo_crash(size == 0 ? "malloc(0)" : "out of memory");
    }
    mavo_assert(((uintptr_t)pointer & (HEAP_ALIGNMENT - 1)) == 0);
    memset(pointer, 0, size);
    return pointer;
}

void vPortFree(void* pointer) {
    if (cortex_get_ipsr() != 0) {
        mavo_crash("memmgt in ISR");
    }
    if (pointer == NULL) {
        return;
    }
    HeapBlock* block = heap_header_of(pointer);
    // A block freed twice, or a pointer the heap never gave out, fails here.
    kernel_assert((block->size & HEAP_ALLOCATED) != 0);
    kernel_assert(block->next == 0);
    block->size &= ~HEAP_ALLOCATED;

    bool suspended = memmgr_heap_suspend();
    mavo_assert((uintptr_t)block >= heap_region_start &&
                (uintptr_t)block < heap_region_start + heap_region_size);
    mavo_assert(block->size > 7);
    mavo_assert(block->size < heap_region_size + HEAP_HEADER_SIZE);
    heap_free_bytes += block->size;
    memmgr_heap_trace_free(pointer);
    memset(pointer, 0, block->size - HEAP_HEADER_SIZE);
    heap_insert_free(block);
    memmgr_heap_resume(suspended);
}

size_t xPortGetTotalHeapSize(void) {
    return mavo_hal_memory_get_region(0)->size_bytes;
}

size_t xPortGetFreeHeapSize(void) {
    return heap_free_bytes;
}

size_t xPortGetMinimumEverFreeHeapSize(void) {
    return heap_minimum_ever_free_bytes;
}

void* memmgr_calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        mavo_crash("out of memory");
    }
    return pvPortMalloc(count * size); // zero-filled like every block
}

void* memmgr_realloc(void* pointer, size_t size) {
    if (size == 0) {
        vPortFree(pointer);
        return NULL;
    }
    void* moved = pvPortMalloc(size);
    if (pointer != NULL) {
        size_t usable = (heap_header_of(pointer)->size & ~HEAP_ALLOCATED) - HEAP_HEADER_SIZE;
        memcpy(moved, pointer, usable < size ? usable : size);
        vPortFree(pointer);
    }
    return moved;
}

char* memmgr_strdup(const char* text) {
    mavo_check(text != NULL);
    size_t length = strlen(text);
    char* copy = (char*)pvPortMalloc(length + 1);
    memcpy(copy, text, length + 1);
    return copy;
}

void* memmgr_alloc_from_pool(size_t size) {
    void* pointer = mavo_hal_memory_alloc(size);
    return pointer != NULL ? pointer : pvPortMalloc(size);
}

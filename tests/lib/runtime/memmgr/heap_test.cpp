// The heap on the board's SRAM, before any scheduler: block sizes, first fit, splitting and merging,
// statistics and zero filling, and the fatal paths.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/runtime/memmgr/memmgr.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

constexpr uintptr_t kHeapStart = 0x20000000 + 0x270000 - 1024 - 2066152;
constexpr size_t kHeapSize = 2066152;

// The first allocation initialises the heap (and its accounting dictionary); measure after it.
void warm_up() {
    vPortFree(pvPortMalloc(1));
}

// The whole free space as one block: only possible when the free list is a single block.
void expect_single_free_block() {
    size_t free_bytes = xPortGetFreeHeapSize();
    void* all = pvPortMalloc(free_bytes - 8);
    EXPECT_EQ(xPortGetFreeHeapSize(), 0u);
    vPortFree(all);
    EXPECT_EQ(xPortGetFreeHeapSize(), free_bytes);
}

bool all_zero(const void* memory, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(memory);
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(Heap, RegionAndStatistics) {
    run([] {
        EXPECT_EQ(xPortGetTotalHeapSize(), kHeapSize);
        auto* first = static_cast<uint8_t*>(pvPortMalloc(4));
        auto address = reinterpret_cast<uintptr_t>(first);
        EXPECT_GE(address, kHeapStart + 8);
        EXPECT_LT(address, kHeapStart + kHeapSize);
        EXPECT_EQ(address % 8, 0u);
        // One free block from the region start to the end marker, less what has been handed out.
        size_t used = kHeapSize - 8 - xPortGetFreeHeapSize();
        EXPECT_EQ(used % 8, 0u);
        EXPECT_LT(used, 1024u);
        EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), xPortGetFreeHeapSize());
    });
}

TEST(Heap, BlockSizeIsRequestPlusHeaderRoundedToEight) {
    struct Case {
        size_t request;
        size_t block;
    };
    const Case cases[] = {{1, 16}, {8, 16}, {9, 24}, {16, 24}, {17, 32}, {100, 112}, {4096, 4104}};
    run([&] {
        warm_up();
        for (const Case& c : cases) {
            size_t before = xPortGetFreeHeapSize();
            void* block = pvPortMalloc(c.request);
            EXPECT_EQ(before - xPortGetFreeHeapSize(), c.block) << "request " << c.request;
            vPortFree(block);
            EXPECT_EQ(xPortGetFreeHeapSize(), before) << "request " << c.request;
        }
    });
}

TEST(Heap, FreeMergesBackIntoOneBlock) {
    run([] {
        warm_up();
        size_t before = xPortGetFreeHeapSize();
        void* a = pvPortMalloc(100);
        void* b = pvPortMalloc(30);
        void* c = pvPortMalloc(50);
        // Freed in an order that merges with the block before, then after, then both.
        vPortFree(a);
        vPortFree(c);
        vPortFree(b);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
        expect_single_free_block();
    });
}

TEST(Heap, FirstFitTakesSmallRemainderWholeAndSplitsLargerOne) {
    run([] {
        warm_up();
        // A 40-byte hole, kept apart from the free tail by a small block.
        void* hole40 = pvPortMalloc(32);
        void* fence1 = pvPortMalloc(8);
        // A 48-byte hole after it.
        void* hole48 = pvPortMalloc(40);
        void* fence2 = pvPortMalloc(8);
        vPortFree(hole40);
        vPortFree(hole48);

        size_t before = xPortGetFreeHeapSize();
        void* whole = pvPortMalloc(16); // a 24-byte block: the remainder of 16 is not worth splitting
        EXPECT_EQ(whole, hole40);
        EXPECT_EQ(before - xPortGetFreeHeapSize(), 40u);

        before = xPortGetFreeHeapSize();
        void* split = pvPortMalloc(16); // from the 48-byte hole, which is split 24 + 24
        EXPECT_EQ(split, hole48);
        EXPECT_EQ(before - xPortGetFreeHeapSize(), 24u);
        void* rest = pvPortMalloc(16);
        EXPECT_EQ(static_cast<uint8_t*>(rest), static_cast<uint8_t*>(hole48) + 24);

        for (void* block : {whole, split, rest, fence1, fence2}) {
            vPortFree(block);
        }
        expect_single_free_block();
    });
}

TEST(Heap, AllocationAndFreeFillWithZeros) {
    run([] {
        warm_up();
        auto* block = static_cast<uint8_t*>(pvPortMalloc(64));
        EXPECT_TRUE(all_zero(block, 64));
        std::memset(block, 0xA5, 64);
        vPortFree(block);
        EXPECT_TRUE(all_zero(block, 64)); // freed memory reads as zeros
        auto* again = static_cast<uint8_t*>(pvPortMalloc(64));
        EXPECT_EQ(again, block);
        EXPECT_TRUE(all_zero(again, 64));
        vPortFree(again);
    });
}

TEST(Heap, WatermarkNeverRises) {
    run([] {
        warm_up();
        size_t before = xPortGetFreeHeapSize();
        void* large = pvPortMalloc(500000);
        size_t lowest = xPortGetFreeHeapSize();
        EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), lowest);
        vPortFree(large);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
        EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), lowest);
        vPortFree(pvPortMalloc(100));
        EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), lowest);
    });
}

TEST(Heap, ReallocMovesCopiesAndFrees) {
    run([] {
        warm_up();
        size_t before = xPortGetFreeHeapSize();
        auto* fresh = static_cast<uint8_t*>(memmgr_realloc(nullptr, 10));
        EXPECT_TRUE(all_zero(fresh, 10));
        std::memcpy(fresh, "0123456789", 10);

        auto* grown = static_cast<uint8_t*>(memmgr_realloc(fresh, 40));
        EXPECT_NE(grown, fresh); // the block always moves
        EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
        EXPECT_TRUE(all_zero(grown + 16, 24)); // beyond the old block's 16 usable bytes

        auto* shrunk = static_cast<uint8_t*>(memmgr_realloc(grown, 4));
        EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);
        EXPECT_EQ(memmgr_realloc(shrunk, 0), nullptr);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
    });
}

TEST(Heap, CallocStrdupAndPool) {
    run([] {
        warm_up();
        size_t before = xPortGetFreeHeapSize();
        auto* table = static_cast<uint32_t*>(memmgr_calloc(4, 8));
        EXPECT_EQ(before - xPortGetFreeHeapSize(), 40u);
        EXPECT_TRUE(all_zero(table, 32));
        char* copy = memmgr_strdup("heap text");
        EXPECT_STREQ(copy, "heap text");
        // This board has no pool of its own: pool memory comes from the heap.
        size_t before_pool = xPortGetFreeHeapSize();
        void* pool = memmgr_alloc_from_pool(100);
        EXPECT_EQ(before_pool - xPortGetFreeHeapSize(), 112u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool) >> 24, 0x20u);
        vPortFree(table);
        vPortFree(copy);
        vPortFree(pool);
    });
}

TEST(Heap, FreeOfNullDoesNothing) {
    run([] {
        warm_up();
        size_t before = xPortGetFreeHeapSize();
        vPortFree(nullptr);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
    });
}

TEST(HeapFatal, MallocOfZero) {
    expect_fatal([] { pvPortMalloc(0); });
}

TEST(HeapFatal, OutOfMemory) {
    expect_fatal([] { pvPortMalloc(kHeapSize); });
    expect_fatal([] { pvPortMalloc(0x80000000u); });
    expect_fatal([] {
        // Enough free bytes in total, but no single block that large.
        warm_up();
        std::vector<void*> blocks;
        for (int i = 0; i < 20; i++) {
            blocks.push_back(pvPortMalloc(100000));
        }
        for (size_t i = 0; i < blocks.size(); i += 2) {
            vPortFree(blocks[i]);
        }
        EXPECT_GT(xPortGetFreeHeapSize(), 1000000u);
        pvPortMalloc(200000);
    });
}

TEST(HeapFatal, CallocWhoseSizeOverflows) {
    expect_fatal([] { memmgr_calloc(SIZE_MAX / 2, 4); });
}

TEST(HeapFatal, DoubleFree) {
    expect_fatal([] {
        void* block = pvPortMalloc(24);
        pvPortMalloc(8); // keeps the freed block from merging with the free tail
        vPortFree(block);
        vPortFree(block);
    });
}

TEST(HeapFatal, CorruptedHeader) {
    expect_fatal([] {
        auto* block = static_cast<uint32_t*>(pvPortMalloc(24));
        block[-2] = 0x20000000; // the free-list link of an allocated block
        vPortFree(block);
    });
}

TEST(HeapFatal, StrdupOfNull) {
    expect_fatal([] { memmgr_strdup(nullptr); });
}

} // namespace

// The heap with the scheduler running: per-thread accounting, and no allocation from interrupts.

#include <gtest/gtest.h>

#include <cstdint>

#include "lib/runtime/memmgr/memmgr.h"
#include "platform/kernel/kernel.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::HelperTask;
using runtime_test::in_interrupt;
using runtime_test::run_test;

MavoThreadId current_id() {
    return kernel_task_get_current();
}

// The size word of the block header (bit 31: allocated).
size_t block_size(void* pointer) {
    return static_cast<uint32_t*>(pointer)[-1] & 0x7FFFFFFFu;
}

TEST(HeapThreadTrace, CountsOnlyTheTracedThreadsLiveBlocks) {
    run_test([](vtest::VirtualBoard&) {
        MavoThreadId self = current_id();
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), SIZE_MAX);
        void* before_tracing = pvPortMalloc(10);

        memmgr_heap_enable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 0u);
        void* small = pvPortMalloc(8);   // 16-byte block
        void* large = pvPortMalloc(100); // 112-byte block
        void* freed = pvPortMalloc(30);  // 40-byte block
        vPortFree(freed);
        vPortFree(before_tracing);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 16u + 112u);

        // Another task's blocks are not this thread's; a block of this thread freed elsewhere no longer
        // counts.
        void* others = nullptr;
        HelperTask helper(11, [&] {
            others = pvPortMalloc(64);
            vPortFree(small);
        });
        EXPECT_NE(others, nullptr);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 112u);
        EXPECT_EQ(memmgr_heap_get_thread_memory(helper.handle()), SIZE_MAX);

        memmgr_heap_disable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), SIZE_MAX);
        vPortFree(large);
        vPortFree(others);
    });
}

TEST(HeapThreadTrace, ManyBlocksOfOneThread) {
    run_test([](vtest::VirtualBoard&) {
        MavoThreadId self = current_id();
        memmgr_heap_enable_thread_trace(self);
        // Enough blocks to grow the thread's dictionary several times; a block may be a little larger than
        // asked for when the remainder of a hole was not worth splitting, and counts with its real size.
        void* blocks[200];
        size_t total = 0;
        for (void*& block : blocks) {
            block = pvPortMalloc(8);
            total += block_size(block);
        }
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), total);
        for (size_t i = 0; i < 200; i += 2) {
            total -= block_size(blocks[i]);
            vPortFree(blocks[i]);
        }
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), total);
        memmgr_heap_disable_thread_trace(self);
    });
}

TEST(HeapThreadTraceFatal, EnablingTwice) {
    expect_fatal([](vtest::VirtualBoard&) {
        memmgr_heap_enable_thread_trace(current_id());
        memmgr_heap_enable_thread_trace(current_id());
    });
}

TEST(HeapThreadTraceFatal, DisablingAnUntracedThread) {
    expect_fatal([](vtest::VirtualBoard&) { memmgr_heap_disable_thread_trace(current_id()); });
}

TEST(HeapFatal, AllocationFromAnInterrupt) {
    expect_fatal([](vtest::VirtualBoard&) { in_interrupt([] { pvPortMalloc(8); }); });
}

TEST(HeapFatal, FreeFromAnInterrupt) {
    expect_fatal([](vtest::VirtualBoard&) {
        void* block = pvPortMalloc(8);
        in_interrupt([block] { vPortFree(block); });
    });
}

} // namespace

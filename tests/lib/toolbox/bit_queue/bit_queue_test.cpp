// Bit fields across byte boundaries, most significant bit first, and the end of the queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/toolbox/bit_queue/bit_queue.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

TEST(BitQueue, ReadsFieldsOfAnyWidthAcrossBytes) {
    const uint8_t bytes[] = {0b10110011, 0b01011100, 0xDE, 0xAD, 0xBE, 0xEF, 0x80};
    run([&] {
        BitQ queue;
        // Seven bytes less 7 bits make 49 bits, and the reads below use them up exactly: 1 + 3 + 6
        // + 6 + 32 + 1.
        bit_queue_init(&queue, bytes, 8 * sizeof(bytes) - 7);
        // The 49 bits round up to 7 bytes.
        EXPECT_EQ(queue.size_bytes, sizeof(bytes));
        EXPECT_EQ(bit_queue_read(&queue, 1), 1u);
        EXPECT_EQ(bit_queue_read(&queue, 3), 0b011u);
        EXPECT_EQ(bit_queue_read(&queue, 6), 0b001101u); // four bits of the first byte, two of the second
        EXPECT_EQ(bit_queue_read(&queue, 6), 0b011100u);
        EXPECT_FALSE(bit_queue_end(&queue));
        EXPECT_EQ(bit_queue_read(&queue, 32), 0xDEADBEEFu);
        // 48 bits are read by now, so the position is bit 0 of byte 6, the 0x80.
        EXPECT_EQ(queue.byte_pos, 6u);
        EXPECT_EQ(queue.bit_pos, 0u);
        EXPECT_EQ(bit_queue_read(&queue, 1), 1u);
        EXPECT_EQ(queue.bit_pos_total, queue.size_bits);
        EXPECT_TRUE(bit_queue_end(&queue));
    });
}

TEST(BitQueue, ReadingPastTheEndOrTooWideIsFatal) {
    static const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    expect_fatal([] {
        BitQ queue;
        bit_queue_init(&queue, bytes, 12);
        bit_queue_read(&queue, 8);
        // Four of the 12 bits are left, one fewer than asked for.
        bit_queue_read(&queue, 5);
    });
    expect_fatal([] {
        BitQ queue;
        bit_queue_init(&queue, bytes, 40);
        // All 33 bits are there among the 40, so it is the width over 32 that is fatal.
        bit_queue_read(&queue, 33);
    });
}

} // namespace

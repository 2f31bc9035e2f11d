/*
 * Checks the stream buffer, whose send and receive return the number of bytes moved instead of a
 * status. A call moves what it can, so a short count or 0 is how a full or empty buffer shows. On
 * a task the timeout is waited out, while in an interrupt handler it is ignored. A reader that
 * blocks on an empty buffer sleeps until the trigger level is reached, and misuse must crash the
 * run.
 */
#include <array>
#include <numeric>

#include "lib/runtime/sync/sync.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::in_interrupt;
using runtime_test::now_tick;
using runtime_test::run_test;

TEST(StreamBuffer, HoldsExactlyItsSize) {
    run_test([](vtest::VirtualBoard&) {
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(16, 1);
        std::array<uint8_t, 16> data;
        std::iota(data.begin(), data.end(), uint8_t{1});
        // All 16 bytes fit, so no byte of the requested size is lost to bookkeeping.
        EXPECT_EQ(mavo_stream_buffer_send(buffer, data.data(), data.size(), 0), 16u);
        EXPECT_EQ(mavo_stream_buffer_bytes_available(buffer), 16u);
        uint8_t extra = 17;
        uint32_t start = now_tick();
        EXPECT_EQ(mavo_stream_buffer_send(buffer, &extra, 1, 5), 0u);
        EXPECT_EQ(now_tick() - start, 5u);
        std::array<uint8_t, 20> received{};
        // Asks for 20 bytes and gets the 16 that are there. A partial receive counts as success.
        EXPECT_EQ(mavo_stream_buffer_receive(buffer, received.data(), received.size(), 0), 16u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin()));
        EXPECT_EQ(mavo_stream_buffer_receive(buffer, received.data(), 1, 3), 0u);
        mavo_stream_buffer_free(buffer);
    });
}

TEST(StreamBuffer, ASendLargerThanTheSpaceMovesWhatFits) {
    run_test([](vtest::VirtualBoard&) {
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(8, 1);
        std::array<uint8_t, 12> data{};
        EXPECT_EQ(mavo_stream_buffer_send(buffer, data.data(), 5, 0), 5u);
        // 8 bytes of room less the 5 already stored leaves 3, so 3 of the 12 bytes are taken.
        EXPECT_EQ(mavo_stream_buffer_send(buffer, data.data(), data.size(), 0), 3u);
    });
}

TEST(StreamBuffer, InterruptsNeverWait) {
    run_test([](vtest::VirtualBoard&) {
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(4, 1);
        const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
        uint8_t received[6] = {};
        size_t sent = 0, sent_full = 0, got = 0, got_empty = 0;
        uint32_t start = now_tick();
        in_interrupt([&] {
            // The timeout of 100 is not an error here, unlike in the message queue. The call moves
            // 4 of the 6 bytes and returns, and the unchanged tick below shows that nothing
            // waited.
            sent = mavo_stream_buffer_send(buffer, data, sizeof(data), 100);
            sent_full = mavo_stream_buffer_send(buffer, data, 1, 100);
            got = mavo_stream_buffer_receive(buffer, received, sizeof(received), 100);
            got_empty = mavo_stream_buffer_receive(buffer, received, 1, 100);
        });
        EXPECT_EQ(now_tick(), start);
        EXPECT_EQ(sent, 4u);
        EXPECT_EQ(sent_full, 0u);
        EXPECT_EQ(got, 4u);
        EXPECT_EQ(got_empty, 0u);
        EXPECT_EQ(received[3], 4);
    });
}

TEST(StreamBuffer, ABlockedReaderWakesAtTheTriggerLevel) {
    run_test([](vtest::VirtualBoard&) {
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(16, 4);
        size_t received = 0;
        uint32_t woke_at = 0;
        uint8_t data[16];
        // The reader is more urgent, so it is already blocked on the empty buffer when the start
        // tick is read.
        runtime_test::HelperTask reader(12, [&] {
            received = mavo_stream_buffer_receive(buffer, data, sizeof(data), 1000);
            woke_at = now_tick();
        });
        uint32_t start = now_tick();
        const uint8_t byte = 0xA5;
        // Three single bytes stay below the trigger level of 4. The delay after each one gives a
        // reader woken too early time to show itself.
        for (int i = 0; i < 3; i++) {
            mavo_stream_buffer_send(buffer, &byte, 1, 0);
            kernel_task_delay(1);
        }
        EXPECT_EQ(received, 0u);
        mavo_stream_buffer_send(buffer, &byte, 1, 0);
        // The fourth byte wakes the reader inside the send, so its result is ready here without a
        // delay.
        EXPECT_EQ(received, 4u);
        // The three delays of one tick each put the wake-up at tick 3, far from the reader's
        // timeout of 1000.
        EXPECT_EQ(woke_at - start, 3u);
    });
}

TEST(StreamBuffer, MisuseIsFatal) {
    expect_fatal([](vtest::VirtualBoard&) { mavo_stream_buffer_alloc(0, 1); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_stream_buffer_bytes_available(nullptr); });
    expect_fatal([](vtest::VirtualBoard&) {
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(4, 1);
        in_interrupt([&] { mavo_stream_buffer_free(buffer); });
    });
}

} // namespace

// Stream buffers: capacity, trigger level, time-outs, a writer waiting for room, interrupt sends.
#include <array>
#include <cstring>

#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using StreamBuffer = KernelTest;

// The caller owns everything here: the array and the control block are handed to create by
// address, so a TestStream has to outlive each task that still uses its handle.
struct TestStream {
    // One byte more than the size passed to create: a size of 16 gets 17 bytes of storage, and the
    // first test expects exactly 16 to fit. The handle is made in the constructor body, after the
    // member initializers have set up both storage and buffer.
    TestStream(size_t size, size_t trigger) : storage(size + 1) {
        handle = kernel_stream_buffer_create_static(size, trigger, storage.data(), &buffer);
    }
    std::vector<uint8_t> storage;
    KernelStreamBufferStatic buffer{};
    KernelStreamBufferHandle handle;
};

TEST_F(StreamBuffer, HoldsItsSizeAndRefusesMoreAfterTheTimeOut) {
    run([&] {
        TestStream s(16, 1);
        std::array<uint8_t, 17> data{};
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(kernel_stream_buffer_send(s.handle, data.data(), 16, 0), 16u);
        EXPECT_EQ(kernel_stream_buffer_spaces_available(s.handle), 0u);
        uint32_t start = kernel_get_tick_count();
        // The buffer is full, so this single byte waits its whole 10 ticks and is then dropped;
        // the result counts bytes accepted, hence 0.
        EXPECT_EQ(kernel_stream_buffer_send(s.handle, data.data() + 16, 1, 10), 0u);
        EXPECT_EQ(kernel_get_tick_count() - start, 10u);
        std::array<uint8_t, 32> out{};
        EXPECT_EQ(kernel_stream_buffer_receive(s.handle, out.data(), out.size(), 0), 16u);
        EXPECT_EQ(std::memcmp(out.data(), data.data(), 16), 0);
        EXPECT_EQ(kernel_stream_buffer_receive(s.handle, out.data(), out.size(), 5), 0u);
        // start was not taken again: 10 ticks went on the refused send and 5 on the empty receive.
        // The receive of 16 bytes in between, with a wait of 0, added none.
        EXPECT_EQ(kernel_get_tick_count() - start, 15u);
    });
}

TEST_F(StreamBuffer, ReaderWakesWhenTheTriggerLevelIsReached) {
    run([&] {
        TestStream s(32, 4);
        size_t got = 0;
        uint32_t woke_at = 0;
        std::array<uint8_t, 8> out{};
        // At priority 12 the reader preempts the test task at 10. It blocks in receive before
        // spawn returns, and later runs inside the send that satisfies it, so the test can check
        // got without yielding.
        spawn("reader", 12, [&] {
            got = kernel_stream_buffer_receive(s.handle, out.data(), out.size(), KERNEL_WAIT_FOREVER);
            woke_at = kernel_get_tick_count();
        });
        const uint8_t bytes[] = {1, 2, 3, 4, 5};
        uint32_t start = kernel_get_tick_count();
        // Three single bytes, one tick apart: the reader must sleep through all of them, and these
        // delays are the 3 ticks found in woke_at later.
        for (int i = 0; i < 3; ++i) {
            kernel_stream_buffer_send(s.handle, bytes + i, 1, 0);
            kernel_task_delay(1);
        }
        EXPECT_EQ(got, 0u); // three bytes: below the trigger level
        // Both bytes go in with one send, lifting the count from 3 to 5 and past the trigger of 4.
        // The reader then takes all 5, not just the trigger amount.
        kernel_stream_buffer_send(s.handle, bytes + 3, 2, 0);
        EXPECT_EQ(got, 5u);
        EXPECT_EQ(woke_at - start, 3u);
        EXPECT_EQ(out[4], 5u);
    });
}

TEST_F(StreamBuffer, ReaderTimingOutTakesWhatIsThere) {
    run([&] {
        TestStream s(32, 8);
        // 99 is a value receive can't return for an 8-byte buffer, so a reader that never finished
        // shows up as different from one that got nothing.
        size_t got = 99;
        std::array<uint8_t, 8> out{};
        spawn("reader", 12,
              [&] { got = kernel_stream_buffer_receive(s.handle, out.data(), out.size(), 20); });
        const uint8_t bytes[] = {7, 8};
        kernel_stream_buffer_send(s.handle, bytes, 2, 0);
        // Longer than the reader's 20 ticks, so its time-out has passed before got is checked. Two
        // bytes never reach the trigger of 8.
        kernel_task_delay(30);
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(out[1], 8u);
    });
}

TEST_F(StreamBuffer, WriterWaitsForRoomForTheWholeWrite) {
    run([&] {
        TestStream s(8, 1);
        std::array<uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
        kernel_stream_buffer_send(s.handle, data.data(), 6, 0);
        size_t written = 0;
        // With 6 of 8 bytes used only 2 are free, so the writer blocks at once. Reading 2 leaves 4
        // free, still too few for 5; reading 1 more makes 5, and the 3 bytes left plus 5 new ones
        // fill the buffer.
        spawn("writer", 12, [&] { written = kernel_stream_buffer_send(s.handle, data.data(), 5, 100); });
        std::array<uint8_t, 8> out{};
        EXPECT_EQ(kernel_stream_buffer_receive(s.handle, out.data(), 2, 0), 2u);
        EXPECT_EQ(written, 0u); // 4 free, 5 wanted
        EXPECT_EQ(kernel_stream_buffer_receive(s.handle, out.data(), 1, 0), 1u);
        EXPECT_EQ(written, 5u);
        EXPECT_EQ(kernel_stream_buffer_bytes_available(s.handle), 8u);
    });
}

TEST_F(StreamBuffer, WriteLargerThanTheBufferFillsItOnceEmpty) {
    run([&] {
        TestStream s(4, 1);
        std::array<uint8_t, 10> data{};
        const uint8_t first = 1;
        kernel_stream_buffer_send(s.handle, &first, 1, 0);
        size_t written = 0;
        // Ten bytes can never fit into 4, so waiting for room for the whole write would be
        // hopeless. The writer waits until the one byte is gone, stores 4 and returns that count
        // without waiting for the other 6.
        spawn("writer", 12, [&] { written = kernel_stream_buffer_send(s.handle, data.data(), 10, 1000); });
        uint8_t out = 0;
        kernel_stream_buffer_receive(s.handle, &out, 1, 0);
        EXPECT_EQ(written, 4u);
    });
}

constexpr unsigned kIrq = 44;
// The handler takes no arguments, so the stream and the woken flag reach it through globals.
KernelStreamBufferHandle g_isr_stream;
bool g_isr_woken;

void send_isr() {
    const uint8_t bytes[] = {0xAB, 0xCD};
    // Cleared on each interrupt because the send only ever sets it; a true left from an earlier
    // interrupt would pass for a new wake-up.
    g_isr_woken = false;
    kernel_stream_buffer_send_from_isr(g_isr_stream, bytes, sizeof bytes, &g_isr_woken);
    kernel_yield_from_isr(g_isr_woken);
}

TEST_F(StreamBuffer, InterruptSendWakesTheReader) {
    board_.install_irq(kIrq, send_isr);
    run([&] {
        TestStream s(16, 2);
        // Has to be set before the first interrupt, as the handler sends to whatever handle is
        // stored here.
        g_isr_stream = s.handle;
        std::array<uint8_t, 4> out{};
        size_t got = 0;
        spawn("reader", 12,
              [&] { got = kernel_stream_buffer_receive(s.handle, out.data(), 4, KERNEL_WAIT_FOREVER); });
        // Two bytes meet the trigger of 2, and the yield at the end of the handler lets the reader
        // run before the checks below.
        interrupt(kIrq);
        EXPECT_TRUE(g_isr_woken);
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(out[1], 0xCDu);
        // The reader returned after its single receive, so these two bytes stay in the buffer for
        // the interrupt form of receive, and no writer is waiting to be woken by it.
        interrupt(kIrq);
        bool woken = false; // the interrupt forms only ever set it
        EXPECT_EQ(kernel_stream_buffer_receive_from_isr(s.handle, out.data(), 4, &woken), 2u);
        EXPECT_FALSE(woken);
    });
}

} // namespace
} // namespace ktest

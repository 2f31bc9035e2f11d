/*
 * Checks the message queue from a task, from an interrupt handler and with interrupts masked.
 * Passing cases run as a body on a kernel task of a fresh virtual board and must finish, while
 * misuse cases must crash before their body ends. A zero timeout reports a full or empty queue at
 * once as a resource error, and a nonzero one waits and then reports a timeout. Where the caller
 * cannot block, a nonzero timeout is refused as a parameter error and the queue is left as it was.
 */
#include "lib/runtime/sync/sync.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::in_interrupt;
using runtime_test::now_tick;
using runtime_test::run_test;

TEST(MessageQueue, CopiesMessagesInArrivalOrder) {
    run_test([](vtest::VirtualBoard&) {
        MavoMessageQueue* queue = mavo_message_queue_alloc(3, sizeof(uint64_t));
        EXPECT_EQ(mavo_message_queue_get_space(queue), 3u);
        // The loop variable is gone before the first get, so reading 11, 22 and 33 back shows that
        // the queue holds the bytes and not the address.
        for (uint64_t value : {11ull, 22ull, 33ull})
            EXPECT_EQ(mavo_message_queue_put(queue, &value, 0), MavoStatusOk);
        EXPECT_EQ(mavo_message_queue_get_count(queue), 3u);
        EXPECT_EQ(mavo_message_queue_get_space(queue), 0u);
        for (uint64_t expected : {11ull, 22ull, 33ull}) {
            uint64_t value = 0;
            EXPECT_EQ(mavo_message_queue_get(queue, &value, 0), MavoStatusOk);
            EXPECT_EQ(value, expected);
        }
        uint64_t value = 0;
        EXPECT_EQ(mavo_message_queue_get(queue, &value, 0), MavoStatusErrorResource);
    });
}

TEST(MessageQueue, PutOnAFullQueue) {
    run_test([](vtest::VirtualBoard&) {
        MavoMessageQueue* queue = mavo_message_queue_alloc(1, 4);
        uint32_t value = 1;
        EXPECT_EQ(mavo_message_queue_put(queue, &value, 0), MavoStatusOk);
        EXPECT_EQ(mavo_message_queue_put(queue, &value, 0), MavoStatusErrorResource);
        // Nobody reads this queue, so the put waits out its whole timeout. The tick difference is
        // unsigned and stays right if the counter wraps.
        uint32_t start = now_tick();
        EXPECT_EQ(mavo_message_queue_put(queue, &value, 10), MavoStatusErrorTimeout);
        EXPECT_EQ(now_tick() - start, 10u);
    });
}

TEST(MessageQueue, GetOnAnEmptyQueueWaitsItsTimeout) {
    run_test([](vtest::VirtualBoard&) {
        MavoMessageQueue* queue = mavo_message_queue_alloc(2, 4);
        uint32_t value = 0;
        uint32_t start = now_tick();
        EXPECT_EQ(mavo_message_queue_get(queue, &value, 25), MavoStatusErrorTimeout);
        EXPECT_EQ(now_tick() - start, 25u);
    });
}

TEST(MessageQueue, NullMessageIsAParameterError) {
    run_test([](vtest::VirtualBoard&) {
        MavoMessageQueue* queue = mavo_message_queue_alloc(2, 4);
        EXPECT_EQ(mavo_message_queue_put(queue, nullptr, 0), MavoStatusErrorParameter);
        EXPECT_EQ(mavo_message_queue_get(queue, nullptr, 0), MavoStatusErrorParameter);
        // Both calls had room to work with, so the null pointer caused the errors, and the refused
        // put must not have used up a slot.
        EXPECT_EQ(mavo_message_queue_get_count(queue), 0u);
    });
}

TEST(MessageQueue, InInterruptsOnlyWithoutTimeout) {
    run_test([](vtest::VirtualBoard&) {
        MavoMessageQueue* queue = mavo_message_queue_alloc(1, 4);
        uint32_t message = 0x1234;
        // The handler stores its results here and they are judged after it returns.
        // space_when_full starts at 1 so that a handler that never ran could not pass the check
        // for 0.
        MavoStatus put_waiting, put, put_full, get_waiting, get;
        uint32_t count_after_get_waiting = 0, space_when_full = 1, received = 0;
        in_interrupt([&] {
            // The single slot is still free, so this is refused for its timeout of 5 and not for
            // lack of space. The next put then fills the slot.
            put_waiting = mavo_message_queue_put(queue, &message, 5);
            put = mavo_message_queue_put(queue, &message, 0);
            put_full = mavo_message_queue_put(queue, &message, 0);
            space_when_full = mavo_message_queue_get_space(queue);
            get_waiting = mavo_message_queue_get(queue, &received, 1);
            count_after_get_waiting = mavo_message_queue_get_count(queue);
            get = mavo_message_queue_get(queue, &received, 0);
        });
        EXPECT_EQ(put_waiting, MavoStatusErrorParameter);
        EXPECT_EQ(put, MavoStatusOk);
        EXPECT_EQ(put_full, MavoStatusErrorResource);
        EXPECT_EQ(space_when_full, 0u);
        EXPECT_EQ(get_waiting, MavoStatusErrorParameter);
        EXPECT_EQ(count_after_get_waiting, 1u); // the refused get left the message there
        EXPECT_EQ(get, MavoStatusOk);
        EXPECT_EQ(received, 0x1234u);
    });
}

TEST(MessageQueue, WithInterruptsMaskedOnAThreadOnlyWithoutTimeout) {
    run_test([](vtest::VirtualBoard&) {
        MavoMessageQueue* queue = mavo_message_queue_alloc(1, 4);
        uint32_t message = 7;
        // A blocked thread needs interrupts for the switch and the tick, so waiting is impossible
        // from here on. The two results are kept and checked once interrupts are enabled again.
        cortex_disable_irq();
        MavoStatus waiting = mavo_message_queue_put(queue, &message, 5);
        MavoStatus immediate = mavo_message_queue_put(queue, &message, 0);
        cortex_enable_irq();
        EXPECT_EQ(waiting, MavoStatusErrorParameter);
        EXPECT_EQ(immediate, MavoStatusOk);
    });
}

TEST(MessageQueue, PutWakesAWaitingReader) {
    run_test([](vtest::VirtualBoard&) {
        MavoMessageQueue* queue = mavo_message_queue_alloc(1, 4);
        uint32_t received = 0;
        // Priority 12 has to be above the test task's: the reader then runs inside this
        // constructor and is already blocked on the empty queue when it returns.
        runtime_test::HelperTask reader(12,
                                        [&] { mavo_message_queue_get(queue, &received, MavoWaitForever); });
        uint32_t message = 99;
        EXPECT_EQ(mavo_message_queue_put(queue, &message, 0), MavoStatusOk);
        // No delay is needed, since the put switches to the more urgent reader, which stores the
        // message and ends before the put returns.
        EXPECT_EQ(received, 99u);
    });
}

TEST(MessageQueue, MisuseIsFatal) {
    expect_fatal([](vtest::VirtualBoard&) { mavo_message_queue_alloc(0, 4); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_message_queue_alloc(4, 0); });
    // The sizes are valid here, so it is the interrupt context that stops the system.
    expect_fatal([](vtest::VirtualBoard&) { in_interrupt([] { mavo_message_queue_alloc(4, 4); }); });
    expect_fatal([](vtest::VirtualBoard&) {
        uint32_t message = 0;
        mavo_message_queue_put(nullptr, &message, 0);
    });
}

} // namespace

/*
 * Exercises subscriptions of queues, semaphores and stream buffers: which operations wake a loop,
 * how often a callback runs and when a subscription ends. A level subscription is served again
 * while its object stays ready, so its callback has to use up that readiness or unsubscribe; an
 * edge subscription is served once for the notifications gathered before a pass. The tests that
 * run the loop on the calling thread prepare their objects first and end the run from a callback
 * or a stop_after timer. The last three give the loop its own thread and drive it from an
 * interrupt or the test thread. Subscriptions and timers must be gone before the loop is freed.
 */
#include <string>
#include <vector>

#include "tests/lib/runtime/event_loop/loop_test_support.h"

namespace {

using loop_test::run_on_loop_thread;
using loop_test::stop_after;
using runtime_test::in_interrupt;

// Context for both read_one and count_call. read_one needs loop and log to be set, while
// count_call touches only calls and works with a default Reader. Several readers may share one
// log, and stop_at then counts the entries of all of them.
struct Reader {
    MavoEventLoop* loop = nullptr;
    std::vector<uint32_t>* log = nullptr;
    size_t stop_at = 0; // stops the loop when the log has this many entries
    uint32_t calls = 0;
};

// Level callback that takes one message per call.
void read_one(MavoEventLoopObject* object, void* context) {
    auto* reader = static_cast<Reader*>(context);
    uint32_t value = 0;
    // The zero timeout must be enough: a level callback runs while the queue holds a message, and
    // this loop thread is the one taking them. Waiting here would hold up the whole loop.
    EXPECT_EQ(mavo_message_queue_get(static_cast<MavoMessageQueue*>(object), &value, 0), MavoStatusOk);
    reader->calls++;
    reader->log->push_back(value);
    if (reader->log->size() == reader->stop_at)
        mavo_event_loop_stop(reader->loop);
}

// Leaves the object as it is, so a level subscription on a ready object would be served again and
// again. The tests that run the loop with it use the edge flag or unsubscribe beforehand.
void count_call(MavoEventLoopObject*, void* context) {
    static_cast<Reader*>(context)->calls++;
}

// The capacity must cover the number of values, because each put has a zero timeout and fails on a
// full queue. An empty list gives an empty queue.
MavoMessageQueue* queue_holding(std::initializer_list<uint32_t> values, uint32_t capacity = 4) {
    MavoMessageQueue* queue = mavo_message_queue_alloc(capacity, sizeof(uint32_t));
    for (uint32_t value : values)
        EXPECT_EQ(mavo_message_queue_put(queue, &value, 0), MavoStatusOk);
    return queue;
}

TEST(EventLoopSubscription, AQueueAlreadyHoldingMessagesIsServedOnTheFirstPass) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoMessageQueue* queue = queue_holding({42});
        std::vector<uint32_t> log;
        Reader reader{loop, &log, 1};
        // The message was put before this call, so no later put will announce it. Subscribing has
        // to look at the current state of the queue and mark it as waiting.
        mavo_event_loop_subscribe_message_queue(loop, queue, MavoEventLoopEventIn, read_one, &reader);
        uint32_t start = runtime_test::now_tick();
        mavo_event_loop_run(loop);
        // The message is served without waiting, so no tick passes during the run.
        EXPECT_EQ(runtime_test::now_tick(), start);
        EXPECT_EQ(log, std::vector<uint32_t>{42});
        mavo_event_loop_unsubscribe(loop, queue);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopSubscription, LevelCallbacksTakingOneMessageInterleaveWithTimersAndOtherObjects) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoMessageQueue* first = queue_holding({1, 2, 3});
        MavoMessageQueue* second = queue_holding({11, 12, 13});
        std::vector<uint32_t> log;
        // Both readers stop at 7, the total of three messages from each queue plus one entry from
        // the timer. Whichever callback adds the seventh entry ends the run.
        Reader first_reader{loop, &log, 7};
        Reader second_reader{loop, &log, 7};
        mavo_event_loop_subscribe_message_queue(loop, first, MavoEventLoopEventIn, read_one, &first_reader);
        mavo_event_loop_subscribe_message_queue(loop, second, MavoEventLoopEventIn, read_one, &second_reader);
        MavoEventLoopTimer* timer = mavo_event_loop_timer_alloc(
            loop, [](void* context) { static_cast<std::vector<uint32_t>*>(context)->push_back(0); },
            MavoEventLoopTimerTypeOnce, &log);
        mavo_event_loop_timer_start(timer, 0);
        // The first pass serves 1 and then the timer, which logs 0. An object that is still ready
        // goes behind the other one, so the later passes alternate: 11, 2, 12, 3, 13. The last of
        // these is entry seven and stops the loop.
        mavo_event_loop_run(loop);
        // One waiting item and one timer per pass: the timer does not wait for the queues to drain.
        EXPECT_EQ(log, (std::vector<uint32_t>{1, 0, 11, 2, 12, 3, 13}));
        mavo_event_loop_unsubscribe(loop, first);
        mavo_event_loop_unsubscribe(loop, second);
        mavo_event_loop_timer_free(timer);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopSubscription, EdgeCallbackRunsOncePerNotificationEvenWhenTheQueueIsEmptyAgain) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoMessageQueue* queue = mavo_message_queue_alloc(4, sizeof(uint32_t));
        Reader reader;
        mavo_event_loop_subscribe_message_queue(
            loop, queue, (MavoEventLoopEvent)(MavoEventLoopEventIn | MavoEventLoopEventFlagEdge), count_call,
            &reader);
        uint32_t value = 5;
        // The loop is not running yet, so the three notifications merge into one waiting item and
        // lead to one call.
        for (int i = 0; i < 3; i++)
            mavo_message_queue_put(queue, &value, 0);
        // Taking the messages out signals Out, which is not subscribed. The queue is empty when
        // the loop starts, yet the earlier In notification must still be delivered.
        for (int i = 0; i < 3; i++)
            mavo_message_queue_get(queue, &value, 0);
        // count_call never stops the loop, so this timer ends the run. The delay also gives an
        // unwanted second call time to show up.
        MavoEventLoopTimer* stop = stop_after(loop, 5);
        mavo_event_loop_run(loop);
        EXPECT_EQ(reader.calls, 1u);
        mavo_event_loop_unsubscribe(loop, queue);
        mavo_event_loop_timer_free(stop);
        mavo_event_loop_free(loop);
    });
}

struct SelfRemover {
    MavoEventLoop* loop = nullptr;
    uint32_t calls = 0;
};

TEST(EventLoopSubscription, ACallbackThatUnsubscribesItselfIsNotCalledAgain) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoMessageQueue* queue = queue_holding({1, 2, 3});
        SelfRemover remover{loop};
        mavo_event_loop_subscribe_message_queue(
            loop, queue, MavoEventLoopEventIn,
            [](MavoEventLoopObject* object, void* context) {
                auto* self = static_cast<SelfRemover*>(context);
                self->calls++;
                // The subscription is removed while its own callback is running. The loop must not
                // put the item back in line afterwards, although the queue is still ready.
                mavo_event_loop_unsubscribe(self->loop, object);
            },
            &remover);
        MavoEventLoopTimer* stop = stop_after(loop, 5);
        mavo_event_loop_run(loop);
        EXPECT_EQ(remover.calls, 1u);
        // The callback took nothing, so the queue stayed ready throughout. The single call is
        // therefore due to the unsubscribe and not to an empty queue.
        EXPECT_EQ(mavo_message_queue_get_count(queue), 3u);
        // The subscription is gone from the map and the link: the queue can be subscribed again.
        Reader reader;
        // Subscribing an object that the loop still knows is a fatal error, so getting past this
        // call is the check.
        mavo_event_loop_subscribe_message_queue(loop, queue, MavoEventLoopEventIn, count_call, &reader);
        mavo_event_loop_unsubscribe(loop, queue);
        mavo_event_loop_timer_free(stop);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopSubscription, UnsubscribingAWaitingItemDropsItsDelivery) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoMessageQueue* queue = queue_holding({1});
        Reader reader;
        mavo_event_loop_subscribe_message_queue(loop, queue, MavoEventLoopEventIn, count_call, &reader);
        // The queue holds a message, so the subscription was waiting for delivery from the start.
        // Unsubscribing has to take it out of that line too, or the run would serve a subscription
        // that no longer exists.
        mavo_event_loop_unsubscribe(loop, queue);
        MavoEventLoopTimer* stop = stop_after(loop, 5);
        mavo_event_loop_run(loop);
        EXPECT_EQ(reader.calls, 0u);
        mavo_event_loop_timer_free(stop);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopSubscription, OnceEndsTheSubscriptionAfterItsFirstDelivery) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoMessageQueue* queue = queue_holding({1, 2});
        std::vector<uint32_t> log;
        // A stop_at of 0 never matches, because read_one compares after adding an entry. The first
        // run thus goes on until the timer stops it, leaving time for a wrong second delivery of
        // message 2.
        Reader once{loop, &log, 0};
        mavo_event_loop_subscribe_message_queue(
            loop, queue, (MavoEventLoopEvent)(MavoEventLoopEventIn | MavoEventLoopEventFlagOnce), read_one,
            &once);
        MavoEventLoopTimer* stop = stop_after(loop, 5);
        mavo_event_loop_run(loop);
        EXPECT_EQ(log, std::vector<uint32_t>{1});
        Reader again{loop, &log, 2};
        // There is no unsubscribe before this: the Once flag has already removed the first
        // subscription, and a leftover one would make this call fatal.
        mavo_event_loop_subscribe_message_queue(loop, queue, MavoEventLoopEventIn, read_one, &again);
        // The stop timer has fired and is not started again, so this run ends through again: the
        // shared log already holds one entry, and message 2 brings it to stop_at.
        mavo_event_loop_run(loop);
        EXPECT_EQ(log, (std::vector<uint32_t>{1, 2}));
        mavo_event_loop_unsubscribe(loop, queue);
        mavo_event_loop_timer_free(stop);
        mavo_event_loop_free(loop);
    });
}

// Which operation tells a subscribed loop what: each case makes one object, subscribes one direction of it
// on the edge, performs its operations before the loop runs, and counts the calls.
enum class ObjectKind { Queue, Semaphore, StreamBuffer };

// kind must match what make creates, because subscribe picks the cast from it. make and operate
// are plain function pointers, so the lambdas given for them cannot capture anything. name becomes
// part of the test name and must be unique, with letters, digits and underscores only.
struct LinkCase {
    const char* name;
    ObjectKind kind;
    MavoEventLoopEvent direction;
    MavoEventLoopObject* (*make)();
    void (*operate)(MavoEventLoopObject* object);
    uint32_t calls;
};

MavoMessageQueue* as_queue(MavoEventLoopObject* object) {
    return static_cast<MavoMessageQueue*>(object);
}
MavoSemaphore* as_semaphore(MavoEventLoopObject* object) {
    return static_cast<MavoSemaphore*>(object);
}
MavoStreamBuffer* as_buffer(MavoEventLoopObject* object) {
    return static_cast<MavoStreamBuffer*>(object);
}

void put_one(MavoEventLoopObject* queue) {
    uint32_t value = 1;
    mavo_message_queue_put(as_queue(queue), &value, 0);
}
// The result is not checked, because one case calls this on an empty queue, where the get fails
// and must signal nothing.
void get_one(MavoEventLoopObject* queue) {
    uint32_t value = 0;
    mavo_message_queue_get(as_queue(queue), &value, 0);
}
// count must not exceed 16, the size of the local array. The result is dropped, since the cases
// judge the number of callbacks.
void send_bytes(MavoEventLoopObject* buffer, size_t count) {
    const uint8_t bytes[16] = {};
    mavo_stream_buffer_send(as_buffer(buffer), bytes, count, 0);
}

void subscribe(MavoEventLoop* loop, const LinkCase& c, MavoEventLoopObject* object, Reader* reader) {
    // With the edge flag, being ready at subscription does not count as an event. The empty queue
    // in queue_put_does_not_signal_Out is writable from the start, and still 0 calls are expected.
    auto event = (MavoEventLoopEvent)(c.direction | MavoEventLoopEventFlagEdge);
    switch (c.kind) {
    case ObjectKind::Queue:
        mavo_event_loop_subscribe_message_queue(loop, as_queue(object), event, count_call, reader);
        break;
    case ObjectKind::Semaphore:
        mavo_event_loop_subscribe_semaphore(loop, as_semaphore(object), event, count_call, reader);
        break;
    case ObjectKind::StreamBuffer:
        mavo_event_loop_subscribe_stream_buffer(loop, as_buffer(object), event, count_call, reader);
        break;
    }
}

class EventLoopLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(EventLoopLink, OperationsSignalTheirDirection) {
    const LinkCase& c = GetParam();
    run_on_loop_thread([&c] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        Reader reader;
        MavoEventLoopObject* object = c.make();
        // The subscription has to come before the operation, since an edge subscription reports
        // only what happens after it.
        subscribe(loop, c, object, &reader);
        c.operate(object);
        // Cases that expect 0 calls have nothing else to end the run.
        MavoEventLoopTimer* stop = stop_after(loop, 5);
        mavo_event_loop_run(loop);
        EXPECT_EQ(reader.calls, c.calls);
        mavo_event_loop_unsubscribe(loop, object);
        mavo_event_loop_timer_free(stop);
        mavo_event_loop_free(loop);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Operations, EventLoopLink,
    ::testing::Values(
        LinkCase{"queue_put_signals_In", ObjectKind::Queue, MavoEventLoopEventIn,
                 []() -> MavoEventLoopObject* { return queue_holding({}, 2); }, put_one, 1},
        LinkCase{"queue_put_does_not_signal_Out", ObjectKind::Queue, MavoEventLoopEventOut,
                 []() -> MavoEventLoopObject* { return queue_holding({}, 2); }, put_one, 0},
        LinkCase{"queue_get_signals_Out", ObjectKind::Queue, MavoEventLoopEventOut,
                 []() -> MavoEventLoopObject* { return queue_holding({1}, 1); }, get_one, 1},
        LinkCase{"failed_queue_get_signals_nothing", ObjectKind::Queue, MavoEventLoopEventOut,
                 []() -> MavoEventLoopObject* { return queue_holding({}, 1); }, get_one, 0},
        LinkCase{"semaphore_release_signals_In", ObjectKind::Semaphore, MavoEventLoopEventIn,
                 []() -> MavoEventLoopObject* { return mavo_semaphore_alloc(2, 0); },
                 [](MavoEventLoopObject* semaphore) { mavo_semaphore_release(as_semaphore(semaphore)); }, 1},
        LinkCase{"semaphore_acquire_signals_Out", ObjectKind::Semaphore, MavoEventLoopEventOut,
                 []() -> MavoEventLoopObject* { return mavo_semaphore_alloc(2, 2); },
                 [](MavoEventLoopObject* semaphore) { mavo_semaphore_acquire(as_semaphore(semaphore), 0); },
                 1},
        LinkCase{"stream_buffer_send_below_the_trigger_level_signals_nothing", ObjectKind::StreamBuffer,
                 MavoEventLoopEventIn,
                 []() -> MavoEventLoopObject* { return mavo_stream_buffer_alloc(16, 4); },
                 [](MavoEventLoopObject* buffer) { send_bytes(buffer, 3); }, 0},
        LinkCase{"stream_buffer_send_reaching_the_trigger_level_signals_In", ObjectKind::StreamBuffer,
                 MavoEventLoopEventIn,
                 []() -> MavoEventLoopObject* { return mavo_stream_buffer_alloc(16, 4); },
                 [](MavoEventLoopObject* buffer) {
                     // The first send leaves 3 bytes, below the trigger level of 4, and stays
                     // silent as in the case above. The second brings the total to 4 and signals
                     // once, so the level applies to the bytes held and not to the size of one
                     // send.
                     send_bytes(buffer, 3);
                     send_bytes(buffer, 1);
                 },
                 1},
        LinkCase{"stream_buffer_receive_signals_Out", ObjectKind::StreamBuffer, MavoEventLoopEventOut,
                 []() -> MavoEventLoopObject* { return mavo_stream_buffer_alloc(16, 1); },
                 [](MavoEventLoopObject* buffer) {
                     // Sending signals In, so only the receive counts towards Out. One of the two
                     // bytes remains afterwards: the buffer need not become empty to signal.
                     send_bytes(buffer, 2);
                     uint8_t byte = 0;
                     mavo_stream_buffer_receive(as_buffer(buffer), &byte, 1, 0);
                 },
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Taker {
    MavoEventLoop* loop = nullptr;
    uint32_t calls = 0;
    MavoThreadId thread = nullptr;
};

TEST(EventLoopSubscription, SemaphoreReleasedFromAnInterruptIsServedOnTheLoopThread) {
    runtime_test::run_test([](vtest::VirtualBoard&) {
        loop_test::start_runtime();
        MavoSemaphore* semaphore = mavo_semaphore_alloc(4, 0);
        MavoEventLoop* loop = nullptr;
        Taker taker{nullptr};
        loop_test::LoopThread thread([&] {
            loop = mavo_event_loop_alloc();
            taker.loop = loop;
            mavo_event_loop_subscribe_semaphore(
                loop, semaphore, MavoEventLoopEventIn,
                [](MavoEventLoopObject* object, void* context) {
                    auto* self = static_cast<Taker*>(context);
                    // Each call takes one permit, which is what finally makes the semaphore
                    // unready and ends the repeated level calls.
                    EXPECT_EQ(mavo_semaphore_acquire(static_cast<MavoSemaphore*>(object), 0), MavoStatusOk);
                    self->calls++;
                    self->thread = mavo_thread_get_current_id();
                },
                &taker);
            mavo_event_loop_run(loop);
            mavo_event_loop_unsubscribe(loop, semaphore);
            mavo_event_loop_free(loop);
        });
        // The loop thread is blocked in its loop now.
        in_interrupt([&] {
            // Both releases happen before the loop thread can run. The level subscription is
            // served again while permits remain, so the count goes from 2 to 1 to 0 in two calls.
            mavo_semaphore_release(semaphore);
            mavo_semaphore_release(semaphore);
        });
        // Read without joining: the loop thread runs ahead of this one and has blocked again by
        // the time the interrupt helper is done.
        EXPECT_EQ(taker.calls, 2u);
        EXPECT_EQ(taker.thread, mavo_thread_get_id(thread.thread()));
        EXPECT_EQ(mavo_semaphore_get_count(semaphore), 0u);
        in_interrupt([&] { mavo_event_loop_stop(loop); });
        thread.join();
    });
}

TEST(EventLoopSubscription, StreamBufferFilledByAnInterruptWakesTheLoopAtTheTriggerLevel) {
    runtime_test::run_test([](vtest::VirtualBoard&) {
        loop_test::start_runtime();
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(16, 4);
        MavoEventLoop* loop = nullptr;
        std::vector<size_t> seen;
        loop_test::LoopThread thread([&] {
            loop = mavo_event_loop_alloc();
            mavo_event_loop_subscribe_stream_buffer(
                loop, buffer, MavoEventLoopEventIn,
                [](MavoEventLoopObject* object, void* context) {
                    auto* buffer = static_cast<MavoStreamBuffer*>(object);
                    // The fill level is recorded before the receive below, so the log shows how
                    // much had gathered when the loop woke.
                    static_cast<std::vector<size_t>*>(context)->push_back(
                        mavo_stream_buffer_bytes_available(buffer));
                    uint8_t bytes[16];
                    // Taking up to 16 bytes empties the buffer. Left at or above the trigger
                    // level, it would stay ready and the callback would run again.
                    mavo_stream_buffer_receive(buffer, bytes, sizeof(bytes), 0);
                },
                &seen);
            mavo_event_loop_run(loop);
            mavo_event_loop_unsubscribe(loop, buffer);
            mavo_event_loop_free(loop);
        });
        const uint8_t bytes[2] = {1, 2};
        // Two bytes are below the trigger level of 4, so the loop stays asleep and seen remains
        // empty. The next two bring the total to 4 and cause one call that sees 4.
        in_interrupt([&] { mavo_stream_buffer_send(buffer, bytes, 2, 0); });
        EXPECT_TRUE(seen.empty());
        in_interrupt([&] { mavo_stream_buffer_send(buffer, bytes, 2, 0); });
        EXPECT_EQ(seen, std::vector<size_t>{4});
        mavo_event_loop_stop(loop);
        thread.join();
    });
}

TEST(EventLoopSubscription, QueueWritableAgainAfterAGetFromAnotherThread) {
    runtime_test::run_test([](vtest::VirtualBoard&) {
        loop_test::start_runtime();
        MavoMessageQueue* queue = queue_holding({1}, 1);
        MavoEventLoop* loop = nullptr;
        uint32_t refills = 0;
        loop_test::LoopThread thread([&] {
            loop = mavo_event_loop_alloc();
            mavo_event_loop_subscribe_message_queue(
                loop, queue, MavoEventLoopEventOut,
                [](MavoEventLoopObject* object, void* context) {
                    uint32_t value = 2;
                    // Putting a message back fills the single slot again, so the queue stops being
                    // writable and the level subscription goes quiet after one call.
                    EXPECT_EQ(mavo_message_queue_put(static_cast<MavoMessageQueue*>(object), &value, 0),
                              MavoStatusOk);
                    ++*static_cast<uint32_t*>(context);
                },
                &refills);
            mavo_event_loop_run(loop);
            mavo_event_loop_unsubscribe(loop, queue);
            mavo_event_loop_free(loop);
        });
        EXPECT_EQ(refills, 0u); // full at subscription: not writable
        uint32_t value = 0;
        // The get frees the only slot and wakes the loop thread, which refills the queue before
        // the checks below run. The value taken is the original 1, and the one message counted
        // afterwards is the refill.
        EXPECT_EQ(mavo_message_queue_get(queue, &value, 0), MavoStatusOk);
        EXPECT_EQ(value, 1u);
        EXPECT_EQ(refills, 1u);
        EXPECT_EQ(mavo_message_queue_get_count(queue), 1u);
        // The stop has to come before the join, because nothing else ends this loop's run.
        mavo_event_loop_stop(loop);
        thread.join();
    });
}

} // namespace

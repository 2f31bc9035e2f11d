/*
 * Checks that wrong use of the event loop ends in a fatal error. Most cases run a small lambda on
 * a loop thread, where the last call is the one expected to fail and the lines before it are
 * setup. Two cases use runtime_test::expect_fatal directly, because there the calling thread
 * itself is what is wrong. Cleanup would come after the fatal call, so the lambdas have none.
 */
#include "tests/lib/runtime/event_loop/loop_test_support.h"

namespace {

using loop_test::expect_fatal_on_loop_thread;

// These two are valid callbacks that do nothing, so a case that passes one of them cannot fail
// because of a null callback.
void ignore_object(MavoEventLoopObject*, void*) {}
void ignore(void*) {}

TEST(EventLoopMisuse, AllocOnATaskThatIsNotARuntimeThread) {
    // The body calls alloc directly, with no LoopThread around it, so the caller is not a thread
    // the loop could belong to.
    runtime_test::expect_fatal([](vtest::VirtualBoard&) { mavo_event_loop_alloc(); });
}

TEST(EventLoopMisuse, SubscriptionErrors) {
    // The same object twice in one loop.
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoMessageQueue* queue = mavo_message_queue_alloc(1, 4);
        mavo_event_loop_subscribe_message_queue(loop, queue, MavoEventLoopEventIn, ignore_object, nullptr);
        // The direction differs from the first subscription on purpose: an object may appear once
        // per loop, whatever directions are asked for.
        mavo_event_loop_subscribe_message_queue(loop, queue, MavoEventLoopEventOut, ignore_object, nullptr);
    });
    // One direction of an object watched by two loops.
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* first = mavo_event_loop_alloc();
        MavoEventLoop* second = mavo_event_loop_alloc();
        MavoSemaphore* semaphore = mavo_semaphore_alloc(1, 0);
        mavo_event_loop_subscribe_semaphore(first, semaphore, MavoEventLoopEventIn, ignore_object, nullptr);
        // The loops differ, so the rule of one subscription per loop does not apply here. What
        // fails is a second watcher on the In direction of the semaphore itself.
        mavo_event_loop_subscribe_semaphore(second, semaphore, MavoEventLoopEventIn, ignore_object, nullptr);
    });
    // No direction.
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(4, 1);
        // The edge flag says how to deliver, not what to watch. Without In or Out there is nothing
        // to subscribe to.
        mavo_event_loop_subscribe_stream_buffer(loop, buffer, MavoEventLoopEventFlagEdge, ignore_object,
                                                nullptr);
    });
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        mavo_event_loop_subscribe_message_queue(loop, mavo_message_queue_alloc(1, 4), MavoEventLoopEventIn,
                                                nullptr, nullptr);
    });
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        // The queue is valid but was never subscribed to this loop. Unsubscribing is not a
        // harmless no-op, so callers have to know what they subscribed.
        mavo_event_loop_unsubscribe(loop, mavo_message_queue_alloc(1, 4));
    });
    // A watched object must not be freed.
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoStreamBuffer* buffer = mavo_stream_buffer_alloc(4, 1);
        mavo_event_loop_subscribe_stream_buffer(loop, buffer, MavoEventLoopEventIn, ignore_object, nullptr);
        mavo_stream_buffer_free(buffer);
    });
}

TEST(EventLoopMisuse, ConfigurationFromAnotherThread) {
    runtime_test::expect_fatal([](vtest::VirtualBoard&) {
        loop_test::start_runtime();
        MavoEventLoop* loop = nullptr;
        loop_test::LoopThread thread([&] {
            loop = mavo_event_loop_alloc();
            mavo_event_loop_run(loop);
        });
        // The interval and the callback are valid; the fault is the caller, which is not the
        // thread that allocated and runs the loop. Stopping and pending callbacks are allowed from
        // other threads, as the event tests show.
        mavo_event_loop_tick_set(loop, 10, ignore, nullptr);
    });
}

TEST(EventLoopMisuse, TimerErrors) {
    // Any request after free.
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoEventLoopTimer* timer =
            mavo_event_loop_timer_alloc(loop, ignore, MavoEventLoopTimerTypeOnce, nullptr);
        mavo_event_loop_timer_free(timer);
        // No pass of the loop lies between the free and this start, so the timer must already be
        // refused at this point.
        mavo_event_loop_timer_start(timer, 1);
    });
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        mavo_event_loop_timer_alloc(loop, ignore, (MavoEventLoopTimerType)2, nullptr);
    });
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        mavo_event_loop_timer_alloc(loop, nullptr, MavoEventLoopTimerTypeOnce, nullptr);
    });
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        MavoEventLoopTimer* timer =
            mavo_event_loop_timer_alloc(loop, ignore, MavoEventLoopTimerTypePeriodic, nullptr);
        // A periodic timer needs a nonzero interval, or it would be due again at the same tick
        // without end. A one-shot timer may use 0 and is then due on the first pass.
        mavo_event_loop_timer_start(timer, 0);
    });
}

TEST(EventLoopMisuse, FreeErrors) {
    // Still running: freed from one of its callbacks.
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        // The loop is its own context here, so the free happens while mavo_event_loop_run is still
        // on the stack beneath the callback.
        mavo_event_loop_pend_callback(
            loop, [](void* context) { mavo_event_loop_free(static_cast<MavoEventLoop*>(context)); }, loop);
        mavo_event_loop_run(loop);
    });
    // With an active timer (the start is applied by the free itself).
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        // The loop never runs, so the start is still a queued request when the free begins. The
        // free has to apply it first, or the timer would look inactive.
        mavo_event_loop_timer_start(
            mavo_event_loop_timer_alloc(loop, ignore, MavoEventLoopTimerTypeOnce, nullptr), 10);
        mavo_event_loop_free(loop);
    });
    // With a subscription left.
    expect_fatal_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        mavo_event_loop_subscribe_message_queue(loop, mavo_message_queue_alloc(1, 4), MavoEventLoopEventIn,
                                                ignore_object, nullptr);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopMisuse, TickAndCustomCallbackErrors) {
    // The callback is valid here, so the zero interval is the fault.
    expect_fatal_on_loop_thread(
        [] { mavo_event_loop_tick_set(mavo_event_loop_alloc(), 0, ignore, nullptr); });
    expect_fatal_on_loop_thread(
        [] { mavo_event_loop_set_custom_event_callback(mavo_event_loop_alloc(), nullptr, nullptr); });
    expect_fatal_on_loop_thread([] { mavo_event_loop_link_notify(nullptr, MavoEventLoopEventIn); });
}

} // namespace

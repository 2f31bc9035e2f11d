// Custom events, pending callbacks, stopping and the thread's exit signal.
#include <vector>

#include "tests/lib/runtime/event_loop/loop_test_support.h"

namespace {

using loop_test::run_on_loop_thread;
using loop_test::stop_after;
using runtime_test::in_interrupt;
using runtime_test::now_tick;

struct CustomLog {
    MavoEventLoop* loop = nullptr;
    std::vector<uint32_t> events{};
    MavoThreadId thread = nullptr;
};

// Each call appends one entry, so the length of events counts deliveries and each value shows
// which bits were merged into that call. Stopping here is what ends the run in the tests that use
// it, so a lost event would leave them stuck in mavo_event_loop_run.
void record_custom_and_stop(uint32_t events, void* context) {
    auto* log = static_cast<CustomLog*>(context);
    log->events.push_back(events);
    log->thread = mavo_thread_get_current_id();
    mavo_event_loop_stop(log->loop);
}

TEST(EventLoopEvents, CustomEventsSetBeforeTheLoopWakesArriveInOneCallback) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        CustomLog log{loop};
        mavo_event_loop_set_custom_event_callback(loop, record_custom_and_stop, &log);
        // Neither bit can be delivered before the run starts, so the two calls merge: 1 | 4 = 5,
        // seen by a single callback. Separate deliveries would leave {1}, because the first
        // callback stops the loop.
        mavo_event_loop_set_custom_event(loop, 1);
        mavo_event_loop_set_custom_event(loop, 4);
        mavo_event_loop_run(loop);
        EXPECT_EQ(log.events, std::vector<uint32_t>{5});
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopEvents, SettingTheCustomCallbackDeliversEventsAlreadyPending) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        CustomLog log{loop};
        // Without a callback the loop leaves the bits where they are.
        mavo_event_loop_set_custom_event(loop, 2);
        // The callback is installed while the loop is already running, and no event is set after
        // that. The run can therefore end only if the registration itself notices the pending bit
        // 2.
        MavoEventLoopTimer* timer = mavo_event_loop_timer_alloc(
            loop,
            [](void* context) {
                auto* log = static_cast<CustomLog*>(context);
                mavo_event_loop_set_custom_event_callback(log->loop, record_custom_and_stop, log);
            },
            MavoEventLoopTimerTypeOnce, &log);
        mavo_event_loop_timer_start(timer, 5);
        mavo_event_loop_run(loop);
        EXPECT_EQ(log.events, std::vector<uint32_t>{2});
        // The one-shot timer has already fired, so it is no longer active. It has to go before the
        // loop, which cannot be freed with an active timer.
        mavo_event_loop_timer_free(timer);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopEvents, CustomEventsFromAnInterruptRunOnTheLoopThread) {
    runtime_test::run_test([](vtest::VirtualBoard&) {
        loop_test::start_runtime();
        CustomLog log;
        // log.loop is filled in by the new thread and read by this one just below. That works
        // because the loop thread has the higher priority and runs until it blocks in its loop
        // before this thread continues.
        loop_test::LoopThread thread([&] {
            log.loop = mavo_event_loop_alloc();
            mavo_event_loop_set_custom_event_callback(log.loop, record_custom_and_stop, &log);
            mavo_event_loop_run(log.loop);
            mavo_event_loop_free(log.loop);
        });
        // Both bits are set within one interrupt, so the loop thread cannot run between them and
        // gets 0x100 | 0x001 = 0x101 in one call.
        in_interrupt([&] {
            mavo_event_loop_set_custom_event(log.loop, 0x100);
            mavo_event_loop_set_custom_event(log.loop, 0x001);
        });
        thread.join();
        EXPECT_EQ(log.events, std::vector<uint32_t>{0x101});
        // The id was recorded inside the callback, so a match shows that it ran on the loop thread
        // and not in the interrupt.
        EXPECT_EQ(log.thread, mavo_thread_get_id(thread.thread()));
    });
}

struct PendingLog {
    std::vector<int> order{};
    MavoThreadId thread = nullptr;
};

// Unlike pending_two, this one also records the thread, so the id in the log belongs to the latest
// pending_one call.
void pending_one(void* context) {
    auto* log = static_cast<PendingLog*>(context);
    log->order.push_back(1);
    log->thread = mavo_thread_get_current_id();
}

void pending_two(void* context) {
    static_cast<PendingLog*>(context)->order.push_back(2);
}

TEST(EventLoopEvents, PendingCallbacksRunOnceInOrderOnTheLoopThread) {
    runtime_test::run_test([](vtest::VirtualBoard&) {
        loop_test::start_runtime();
        PendingLog log;
        MavoEventLoop* loop = nullptr;
        loop_test::LoopThread thread([&] {
            loop = mavo_event_loop_alloc();
            // Pending works before the loop runs: both calls stay queued until mavo_event_loop_run
            // takes them in the order they were added.
            mavo_event_loop_pend_callback(loop, pending_one, &log);
            mavo_event_loop_pend_callback(loop, pending_two, &log);
            mavo_event_loop_run(loop);
            mavo_event_loop_free(loop);
        });
        EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
        // From another thread: the loop thread is above this one and takes each at once.
        mavo_event_loop_pend_callback(loop, pending_two, &log);
        mavo_event_loop_pend_callback(loop, pending_one, &log);
        // The second pair was pended in reverse order, so 2, 1 at the end can come only from the
        // new requests and not from a repeat of the first pair.
        EXPECT_EQ(log.order, (std::vector<int>{1, 2, 2, 1}));
        EXPECT_EQ(log.thread, mavo_thread_get_id(thread.thread()));
        // The loop thread frees the loop as soon as its run returns, so the pointer must not be
        // used after this call.
        mavo_event_loop_stop(loop);
        thread.join();
    });
}

struct StopProbe {
    MavoEventLoop* loop = nullptr;
    MavoEventLoopTimer* later = nullptr;
    int after_stop = 0;
    int later_fired = 0;
};

TEST(EventLoopEvents, StopFromAnInterruptEndsTheRunAfterThePassAndKeepsItsWorkForTheNextRun) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        StopProbe probe{loop};
        // The timer takes &probe as its context, so probe has to exist first and its later field
        // is filled in afterwards. Its callback stops the loop, which is how the second run ends.
        probe.later = mavo_event_loop_timer_alloc(
            loop,
            [](void* context) {
                auto* probe = static_cast<StopProbe*>(context);
                probe->later_fired++;
                mavo_event_loop_stop(probe->loop);
            },
            MavoEventLoopTimerTypeOnce, &probe);
        MavoEventLoopTimer* first = mavo_event_loop_timer_alloc(
            loop,
            [](void* context) {
                auto* probe = static_cast<StopProbe*>(context);
                in_interrupt([probe] { mavo_event_loop_stop(probe->loop); });
                probe->after_stop++; // the pass in progress goes on
                // This start is requested after the stop. The first run returns without applying
                // it, which is why the timer is not running and has not fired at the checks below.
                mavo_event_loop_timer_start(probe->later, 3);
            },
            MavoEventLoopTimerTypeOnce, &probe);
        mavo_event_loop_timer_start(first, 0);
        mavo_event_loop_run(loop);
        EXPECT_EQ(probe.after_stop, 1);
        EXPECT_EQ(probe.later_fired, 0);
        EXPECT_FALSE(mavo_event_loop_timer_is_running(probe.later));
        // The start request queued with the stop is applied by the next run.
        uint32_t start = now_tick();
        // The interval counts from the moment this run applies the request, not from when it was
        // made, so the timer fires exactly 3 ticks after start.
        mavo_event_loop_run(loop);
        EXPECT_EQ(probe.later_fired, 1);
        EXPECT_EQ(now_tick() - start, 3u);
        mavo_event_loop_timer_free(first);
        mavo_event_loop_timer_free(probe.later);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopEvents, TheThreadExitSignalStopsTheLoop) {
    runtime_test::run_test([](vtest::VirtualBoard&) {
        loop_test::start_runtime();
        MavoEventLoop* loop = nullptr;
        bool returned = false;
        loop_test::LoopThread thread([&] {
            MavoThread* self = mavo_thread_get_current();
            EXPECT_EQ(mavo_thread_get_signal_callback(self), nullptr);
            loop = mavo_event_loop_alloc();
            // Allocating the loop installs its signal callback on a thread that had none, and
            // freeing it leaves the thread without one again.
            EXPECT_EQ(mavo_thread_get_signal_callback(self), mavo_event_loop_signal_callback);
            mavo_event_loop_run(loop);
            returned = true;
            mavo_event_loop_free(loop);
            EXPECT_EQ(mavo_thread_get_signal_callback(self), nullptr);
        });
        // Signals other than the exit signal are reported as not handled and leave the loop
        // running, so returned is still false after both calls.
        EXPECT_FALSE(mavo_event_loop_signal_callback(MavoSignalAboutToExit, nullptr, loop));
        EXPECT_FALSE(mavo_event_loop_signal_callback(MavoSignalCustom, nullptr, loop));
        EXPECT_FALSE(returned);
        // True means the signal was handled. The loop thread runs ahead of this one, so it has
        // already left its run and set returned by the next line.
        EXPECT_TRUE(mavo_event_loop_signal_callback(MavoSignalExit, nullptr, loop));
        EXPECT_TRUE(returned);
        thread.join();
    });
}

} // namespace

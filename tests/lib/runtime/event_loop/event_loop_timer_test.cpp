/*
 * Checks when event loop timers and the loop's tick fire, to the exact tick. Each test builds a
 * loop on a loop thread, starts timers or sets a tick, and blocks in the run call until a callback
 * stops the loop. The callbacks note the current tick in a record passed as their context, and the
 * test then compares those ticks with a start value read just before. The records are locals of
 * the test body, so they outlive the run that writes to them.
 */
#include <string>
#include <vector>

#include "tests/lib/runtime/event_loop/loop_test_support.h"

namespace {

using loop_test::run_on_loop_thread;
using loop_test::stop_after;
using runtime_test::now_tick;

struct Firing {
    MavoEventLoop* loop = nullptr;
    std::string* log = nullptr;
    char name = 0;
    std::vector<uint32_t> ticks{};
    size_t stop_at = 0; // stops the loop after this many firings
};

void fire(void* context) {
    auto* firing = static_cast<Firing*>(context);
    firing->ticks.push_back(now_tick());
    // The log is shared by several timers to show their relative order; tests with a single timer
    // leave it null.
    if (firing->log)
        firing->log->push_back(firing->name);
    // The tick is pushed first, so the size is at least 1 here and a stop_at of 0 never stops the
    // loop.
    if (firing->ticks.size() == firing->stop_at)
        mavo_event_loop_stop(firing->loop);
}

// Delays the calling task. Called from a loop callback, it keeps the loop from dispatching
// anything until the delay ends.
void block_for(uint32_t ticks) {
    kernel_task_delay(ticks);
}

TEST(EventLoopTimer, TimersFireInOrderOfRemainingTimeAndEqualOnesInOrderStarted) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        std::string log;
        // Only d has a stop_at, and it has the longest interval, so the other three have fired by
        // the time it ends the run.
        Firing a{loop, &log, 'a'}, b{loop, &log, 'b'}, c{loop, &log, 'c'}, d{loop, &log, 'd', {}, 1};
        MavoEventLoopTimer* timers[] = {
            mavo_event_loop_timer_alloc(loop, fire, MavoEventLoopTimerTypeOnce, &a),
            mavo_event_loop_timer_alloc(loop, fire, MavoEventLoopTimerTypeOnce, &b),
            mavo_event_loop_timer_alloc(loop, fire, MavoEventLoopTimerTypeOnce, &c),
            mavo_event_loop_timer_alloc(loop, fire, MavoEventLoopTimerTypeOnce, &d),
        };
        uint32_t start = now_tick();
        // Intervals 10, 10, 5 and 20 give c first, then a before b because a was started first,
        // then d: "cabd".
        mavo_event_loop_timer_start(timers[0], 10);
        mavo_event_loop_timer_start(timers[1], 10);
        mavo_event_loop_timer_start(timers[2], 5);
        mavo_event_loop_timer_start(timers[3], 20);
        mavo_event_loop_run(loop);
        EXPECT_EQ(log, "cabd");
        EXPECT_EQ(c.ticks, std::vector<uint32_t>{start + 5});
        EXPECT_EQ(a.ticks, std::vector<uint32_t>{start + 10});
        EXPECT_EQ(b.ticks, std::vector<uint32_t>{start + 10});
        for (MavoEventLoopTimer* timer : timers)
            mavo_event_loop_timer_free(timer);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopTimer, PeriodicTimerOfABlockedLoopSkipsMissedPeriodsAndKeepsItsPhase) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        Firing periodic{loop, nullptr, 0, {}, 3};
        MavoEventLoopTimer* timer =
            mavo_event_loop_timer_alloc(loop, fire, MavoEventLoopTimerTypePeriodic, &periodic);
        uint32_t start = now_tick();
        mavo_event_loop_timer_start(timer, 100);
        // Holds the loop past the deadlines at 100, 200 and 300. They collapse into one firing at
        // 350, and the next ones come at 400 and 500, still multiples of 100 from the start rather
        // than 450 and 550.
        mavo_event_loop_pend_callback(
            loop, [](void*) { block_for(350); }, nullptr);
        mavo_event_loop_run(loop);
        EXPECT_EQ(periodic.ticks, (std::vector<uint32_t>{start + 350, start + 400, start + 500}));
        EXPECT_TRUE(mavo_event_loop_timer_is_running(timer));
        EXPECT_EQ(mavo_event_loop_timer_get_interval(timer), 100u);
        // The third firing at 500 stopped the loop, so a full period is left until 600.
        EXPECT_EQ(mavo_event_loop_timer_get_remaining_time(timer), 100u);
        mavo_event_loop_timer_free(timer);
        mavo_event_loop_free(loop);
    });
}

struct RequestProbe {
    MavoEventLoopTimer* started = nullptr;
    MavoEventLoopTimer* cancelled = nullptr;
    // Both flags start as the opposite of what the test expects, so a probe callback that never
    // ran would fail it.
    bool started_running_in_pass = false;
    bool cancelled_running_in_pass = true;
};

TEST(EventLoopTimer, RequestsTakeEffectOnTheNextPassAndOnlyTheLastCounts) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        Firing started_firing{loop}, cancelled_firing{loop};
        RequestProbe probe{
            mavo_event_loop_timer_alloc(loop, fire, MavoEventLoopTimerTypeOnce, &started_firing),
            mavo_event_loop_timer_alloc(loop, fire, MavoEventLoopTimerTypeOnce, &cancelled_firing)};
        mavo_event_loop_timer_start(probe.started, 10);
        // Starting only files a request; the timer does not count as running until the loop has
        // made a pass.
        EXPECT_FALSE(mavo_event_loop_timer_is_running(probe.started));
        mavo_event_loop_timer_start(probe.cancelled, 5);
        // Filed before any pass, so this stop replaces the start above it and the timer never
        // runs.
        mavo_event_loop_timer_stop(probe.cancelled);
        // Pending callbacks run after the pass has applied the timer requests.
        mavo_event_loop_pend_callback(
            loop,
            [](void* context) {
                auto* probe = static_cast<RequestProbe*>(context);
                probe->started_running_in_pass = mavo_event_loop_timer_is_running(probe->started);
                probe->cancelled_running_in_pass = mavo_event_loop_timer_is_running(probe->cancelled);
            },
            &probe);
        // 30 ticks lie beyond both 5 and 10, so a cancelled timer that still fired would be caught
        // before the loop ends.
        MavoEventLoopTimer* stop = stop_after(loop, 30);
        mavo_event_loop_run(loop);
        EXPECT_TRUE(probe.started_running_in_pass);
        EXPECT_FALSE(probe.cancelled_running_in_pass);
        EXPECT_EQ(started_firing.ticks.size(), 1u);
        EXPECT_TRUE(cancelled_firing.ticks.empty());
        EXPECT_FALSE(mavo_event_loop_timer_is_running(probe.started)); // a one-shot ends when it fires
        mavo_event_loop_timer_free(probe.started);
        mavo_event_loop_timer_free(probe.cancelled);
        mavo_event_loop_timer_free(stop);
        mavo_event_loop_free(loop);
    });
}

// Context for a callback that needs its own timer. The timer field is filled in after allocation,
// because the allocation already takes this struct's address.
struct Restarter {
    MavoEventLoop* loop = nullptr;
    MavoEventLoopTimer* timer = nullptr;
    std::vector<uint32_t> ticks{};
};

TEST(EventLoopTimer, ACallbackMayRestartItsOwnTimer) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        Restarter restarter{loop};
        restarter.timer = mavo_event_loop_timer_alloc(
            loop,
            [](void* context) {
                auto* self = static_cast<Restarter*>(context);
                self->ticks.push_back(now_tick());
                // The restart passes no interval, so the 7 from the first start is used again:
                // firings at 7, 14 and 21, the third of which stops the loop.
                if (self->ticks.size() < 3)
                    mavo_event_loop_timer_restart(self->timer);
                else
                    mavo_event_loop_stop(self->loop);
            },
            MavoEventLoopTimerTypeOnce, &restarter);
        uint32_t start = now_tick();
        mavo_event_loop_timer_start(restarter.timer, 7);
        mavo_event_loop_run(loop);
        EXPECT_EQ(restarter.ticks, (std::vector<uint32_t>{start + 7, start + 14, start + 21}));
        mavo_event_loop_timer_free(restarter.timer);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopTimer, ALateTickCatchesUpOneIntervalPerPass) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        Firing tick{loop, nullptr, 0, {}, 3};
        mavo_event_loop_tick_set(loop, 1000, fire, &tick);
        uint32_t start = now_tick();
        // Blocks across the tick periods ending at 1000 and 2000. Unlike a periodic timer, the
        // tick makes up for both: two calls at 2500, then the regular one at 3000.
        mavo_event_loop_pend_callback(
            loop, [](void*) { block_for(2500); }, nullptr);
        mavo_event_loop_run(loop);
        EXPECT_EQ(tick.ticks, (std::vector<uint32_t>{start + 2500, start + 2500, start + 3000}));
        mavo_event_loop_tick_set(loop, 0, nullptr, nullptr);
        mavo_event_loop_free(loop);
    });
}

TEST(EventLoopTimer, TickPeriodRestartsWhenTheLoopRuns) {
    run_on_loop_thread([] {
        MavoEventLoop* loop = mavo_event_loop_alloc();
        Firing tick{loop, nullptr, 0, {}, 1};
        mavo_event_loop_tick_set(loop, 50, fire, &tick);
        // Lets 30 of the 50 ticks pass before the run. A period counted from the set call would
        // end at start + 20; the expected start + 50 shows that it is counted from the run.
        block_for(30);
        uint32_t start = now_tick();
        mavo_event_loop_run(loop);
        EXPECT_EQ(tick.ticks, std::vector<uint32_t>{start + 50});
        mavo_event_loop_free(loop);
    });
}

} // namespace

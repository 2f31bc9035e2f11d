// The clock's events: due order with ties in scheduling order, cancellation from anywhere in the queue (from
// inside a running event too), ids that stay harmless once their event has run or been cancelled, and the
// time conversions' short ways against the exact long ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/stm32u5/core/virtual_clock.h"

namespace {

using vstm32::Picoseconds;
using vstm32::VirtualClock;

struct Ran {
    Picoseconds at;
    int event;
    bool operator==(const Ran&) const = default;
};

TEST(VirtualClock, RunsEventsByTimeThenSchedulingOrderAndSkipsCancelledOnes) {
    // Out of ten events: a few cancelled, and so many that the queue sweeps out what was cancelled.
    for (unsigned cancelled_of_ten : {3u, 9u}) {
        SCOPED_TRACE(cancelled_of_ten);
        VirtualClock clock;
        std::mt19937 random(7);
        struct Scheduled {
            Picoseconds when;
            int event;
            VirtualClock::EventId id;
            bool cancelled;
        };
        std::vector<Scheduled> scheduled;
        std::vector<Ran> ran;
        for (int event = 0; event < 500; ++event) {
            Picoseconds when = random() % 50; // many ties
            VirtualClock::EventId id = clock.schedule_at(when, [&ran, &clock, event] {
                ran.push_back({clock.now(), event});
            });
            scheduled.push_back({when, event, id, false});
        }
        for (Scheduled& s : scheduled) {
            if (random() % 10 < cancelled_of_ten) {
                clock.cancel(s.id);
                s.cancelled = true;
            }
        }
        clock.advance_to(100);

        std::vector<Ran> expected;
        std::stable_sort(scheduled.begin(), scheduled.end(),
                         [](const Scheduled& a, const Scheduled& b) { return a.when < b.when; });
        for (const Scheduled& s : scheduled)
            if (!s.cancelled)
                expected.push_back({s.when, s.event});
        EXPECT_EQ(ran, expected);
        EXPECT_FALSE(clock.has_events());
        EXPECT_EQ(clock.now(), 100u);
    }
}

TEST(VirtualClock, TheNextEventTimeSkipsCancelledEvents) {
    VirtualClock clock;
    VirtualClock::EventId first = clock.schedule_at(10, [] {});
    VirtualClock::EventId second = clock.schedule_at(20, [] {});
    clock.schedule_at(30, [] {});
    clock.cancel(second);
    EXPECT_EQ(clock.next_event_time(), 10u);
    clock.cancel(first);
    EXPECT_EQ(clock.next_event_time(), 30u);
    EXPECT_TRUE(clock.run_next(30));
    EXPECT_FALSE(clock.has_events());
}

TEST(VirtualClock, EventsScheduledWhileRunningKeepTheOrder) {
    VirtualClock clock;
    std::vector<int> order;
    clock.schedule_at(10, [&] {
        order.push_back(1);
        clock.schedule_at(10, [&] { order.push_back(3); }); // due now: after what is already due now
        clock.schedule_at(5, [&] { order.push_back(4); });  // in the past: now, after that
    });
    clock.schedule_at(10, [&] { order.push_back(2); });
    clock.schedule_at(11, [&] { order.push_back(5); });
    clock.advance_to(20);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(VirtualClock, AnIdOfAnEventThatRanOrWasCancelledCancelsNothing) {
    VirtualClock clock;
    int ran = 0;
    VirtualClock::EventId first = clock.schedule_at(1, [&] { ++ran; });
    clock.advance_to(2);
    VirtualClock::EventId cancelled = clock.schedule_at(3, [&] { ran += 10; });
    clock.cancel(cancelled);
    // Both new events take the places the old ones left.
    clock.schedule_at(4, [&] { ran += 100; });
    clock.schedule_at(4, [&] { ran += 1000; });
    clock.cancel(first);
    clock.cancel(cancelled);
    clock.cancel(0);
    EXPECT_EQ(clock.next_event_time(), 4u);
    clock.advance_to(5);
    EXPECT_EQ(ran, 1101);
    EXPECT_EQ(clock.next_event_time(), ~Picoseconds{0});
}

TEST(VirtualClock, AnEventCancelsOthersDueWithItAndSchedulesManyMore) {
    VirtualClock clock;
    std::vector<int> order;
    VirtualClock::EventId second = 0;
    VirtualClock::EventId self = 0;
    self = clock.schedule_at(10, [&] {
        order.push_back(1);
        clock.cancel(second); // due at this very instant, not yet run
        clock.cancel(self);   // already taken from the queue: nothing
        // Enough new events to move every record the queue holds while this one runs.
        for (int i = 0; i < 200; ++i)
            clock.schedule_at(10 + i % 3, [&order, i] { order.push_back(100 + i); });
        order.push_back(2); // this callback's captures survived the move
    });
    second = clock.schedule_at(10, [&] { order.push_back(-1); });
    clock.schedule_at(10, [&] { order.push_back(3); });
    clock.advance_to(20);

    std::vector<int> expected{1, 2, 3};
    for (int offset = 0; offset < 3; ++offset)
        for (int i = offset; i < 200; i += 3)
            expected.push_back(100 + i);
    EXPECT_EQ(order, expected);
}

TEST(VirtualClock, RunsCallablesOfAnySizeAndFreesThoseNeverRun) {
    auto alive = std::make_shared<int>(0);
    {
        VirtualClock clock;
        struct Big {
            std::shared_ptr<int> count;
            uint8_t padding[256];
            void operator()() const { ++*count; }
        };
        clock.schedule_at(1, Big{alive, {}});
        clock.schedule_at(2, [owned = std::make_unique<int>(5), alive] { *alive += *owned; });
        clock.schedule_at(100, Big{alive, {}}); // never runs: the clock goes with it
        clock.advance_to(10);
        EXPECT_EQ(*alive, 6);
        EXPECT_EQ(alive.use_count(), 2);
    }
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(VirtualClock, ResetForgetsEveryEventAndEveryEarlierId) {
    VirtualClock clock;
    int ran = 0;
    VirtualClock::EventId before = clock.schedule_at(5, [&] { ran += 1; });
    clock.advance_to(3);
    clock.reset();
    EXPECT_EQ(clock.now(), 0u);
    EXPECT_FALSE(clock.has_events());
    clock.schedule_at(5, [&] { ran += 10; }); // takes the record the old event had
    clock.cancel(before);
    clock.advance_to(10);
    EXPECT_EQ(ran, 10);
}

struct Conversion {
    uint64_t hz;
    uint64_t value;
};

class TimeConversions : public ::testing::TestWithParam<Conversion> {};

TEST_P(TimeConversions, AgreeWithTheExactArithmetic) {
    using u128 = unsigned __int128;
    const auto [hz, value] = GetParam();
    const u128 second = vstm32::kPicosPerSecond;
    EXPECT_EQ(vstm32::picos_of_clocks(value, hz),
              static_cast<uint64_t>((u128{value} * second + hz / 2) / hz));
    EXPECT_EQ(vstm32::clocks_of_picos(value, hz),
              static_cast<uint64_t>((u128{value} * hz + second / 2) / second));
    EXPECT_EQ(vstm32::whole_clocks_in(value, hz), static_cast<uint64_t>(u128{value} * hz / second));
}

// Rates with a whole period (core clocks, SysTick, bus clocks) and without (the RTC's 32768 Hz, odd
// kernel clocks), at values around a period's half, at long times and near the top of the range.
INSTANTIATE_TEST_SUITE_P(
    Rates, TimeConversions,
    ::testing::Values(Conversion{160'000'000, 0}, Conversion{160'000'000, 3124},
                      Conversion{160'000'000, 3125}, Conversion{160'000'000, 3126},
                      Conversion{160'000'000, 63'600'000'000'000}, Conversion{20'000'000, 25'000},
                      Conversion{20'000'000, 1'234'567'890'123}, Conversion{8'000'000, 62'500},
                      Conversion{3'000'000, 166'666}, Conversion{4'000'000, 125'000},
                      Conversion{1'000'000'000'000, 77}, Conversion{32'768, 15'258'789},
                      Conversion{32'768, 63'600'000'000'000}, Conversion{921'600 * 16, 678'168},
                      Conversion{48'000'000, 10'417}, Conversion{160'000'000, ~uint64_t{0} / 7'000'000}));

} // namespace

// The clock's events: due order with ties in scheduling order, cancellation from anywhere in the queue, and
// ids that stay harmless once their event has run or been cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
        if (random() % 3 == 0) {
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

} // namespace

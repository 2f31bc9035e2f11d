/*
 * Runs toolkit timers on the test display's stepped clock and checks the exact time of each
 * callback. Every test hands a Fired to its timers as user data, and record appends the current
 * time to it, so the list must live as long as the timer can fire. Expected times are offsets from
 * start, which the fixture reads after building the display.
 */
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vtest::ToolkitDisplay;

struct Fired {
    std::vector<uint32_t> at;
};

void record(lv_timer_t* timer) {
    ((Fired*)lv_timer_get_user_data(timer))->at.push_back(ToolkitDisplay::now());
}

class Timer : public ::testing::Test {
  protected:
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    uint32_t start = ToolkitDisplay::now();
};

TEST_F(Timer, FiresEachPeriodAndEndsAfterItsRepeatCount) {
    Fired fired;
    lv_timer_t* timer = lv_timer_create(record, 10, &fired);
    lv_timer_set_repeat_count(timer, 3);
    toolkit.advance(100);
    EXPECT_EQ(fired.at, (std::vector<uint32_t>{start + 10, start + 20, start + 30}));
}

TEST_F(Timer, APausedTimerWaitsAndAReadyOneFiresAtTheNextPass) {
    Fired fired;
    lv_timer_t* timer = lv_timer_create(record, 1000, &fired);
    lv_timer_pause(timer);
    toolkit.advance(2000);
    EXPECT_TRUE(fired.at.empty());
    lv_timer_resume(timer);
    lv_timer_ready(timer);
    toolkit.advance(1);
    // The 2000 ms spent paused count for nothing, and the ready mark replaces the wait for a full
    // period: the pass 1 ms later fires.
    EXPECT_EQ(fired.at, (std::vector<uint32_t>{start + 2001}));
}

// A callback that deletes its own timer and creates another leaves the handler consistent.
TEST_F(Timer, CallbacksMayDeleteAndCreateTimers) {
    // Static, because the captureless callback below can reach it only that way; cleared, since it
    // would keep its entries if the test were repeated in one process.
    static Fired fired;
    fired.at.clear();
    lv_timer_create(
        [](lv_timer_t* timer) {
            lv_timer_delete(timer);
            lv_timer_create(record, 5, &fired);
        },
        10, nullptr);
    toolkit.advance(20);
    // The first timer fires at 10 and is gone; its successor counts its 5 ms from there.
    EXPECT_EQ(fired.at, (std::vector<uint32_t>{start + 15, start + 20}));
}

// The periodic handler runs the timers only when the time the last run asked for has passed.
TEST_F(Timer, ThePeriodicHandlerRunsWhenATimerIsDue) {
    Fired fired;
    lv_timer_create(record, 7, &fired);
    for (int i = 0; i < 21; i++) {
        ToolkitDisplay::step_clock(1);
        lv_timer_periodic_handler();
    }
    EXPECT_EQ(fired.at, (std::vector<uint32_t>{start + 7, start + 14, start + 21}));
}

} // namespace

// --realtime's pace on a wall clock the test moves: it waits exactly for virtual time to come due, says
// once that the host fell more than 50 ms behind, and once that it caught up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cli/realtime_pace.h"

namespace {

using namespace std::chrono_literals;
using vsim::RealtimePace;
using vstm32::kPicosPerMilli;

class FakeWallClock {
  public:
    RealtimePace pace() {
        return RealtimePace([this](const std::string& line) { lines.push_back(line); },
                            [this] { return now; },
                            [this](RealtimePace::WallTime t) {
                                waits.push_back(t - now);
                                now = t;
                            });
    }
    RealtimePace::WallTime now{100s};
    std::vector<std::string> lines;
    std::vector<std::chrono::nanoseconds> waits;
};

TEST(RealtimePace, AFastHostWaitsForEveryStepOfVirtualTime) {
    FakeWallClock wall;
    RealtimePace pace = wall.pace();
    for (int step = 0; step <= 3; ++step) {
        pace.at(step * 10 * kPicosPerMilli);
        wall.now += 4ms; // the host runs 10 ms of virtual time in 4 ms
    }
    EXPECT_THAT(wall.waits, testing::ElementsAre(6ms, 6ms, 6ms));
    EXPECT_THAT(wall.lines, testing::IsEmpty());
}

TEST(RealtimePace, ASlowHostIsSaidOnceAndAgainWhenItCaughtUp) {
    FakeWallClock wall;
    RealtimePace pace = wall.pace();
    // The host needs 30 ms for each 10 ms of virtual time until 0.1 s (200 ms behind by then), then 1 ms: it
    // gains 9 ms a step.
    for (int step = 0; step <= 34; ++step) {
        pace.at(step * 10 * kPicosPerMilli);
        wall.now += step < 10 ? 30ms : 1ms;
    }
    EXPECT_THAT(wall.lines, testing::ElementsAre(
                                "realtime: the host cannot keep up: 60 ms behind the wall clock at 0.030 s",
                                "realtime: caught up with the wall clock at 0.320 s"));
    // Ahead again from 0.330 s on: 7 ms early, then a step's 9 ms.
    EXPECT_THAT(wall.waits, testing::ElementsAre(7ms, 9ms));
}

} // namespace

// Battery states from the shown charge: the thresholds with their hysteresis, charging forcing Normal, and
// the Stop-then-Start events of every transition.
#include <gtest/gtest.h>

#include <vector>

#include "applications/services/power/power_service/power_i.h"
#include "lib/runtime/pubsub/pubsub.h"
#include "tests/support/virtual_board.h"

namespace {

// Input to one power_process_battery_state call, and the state expected right after it.
struct Step {
    uint8_t charge;
    bool charging;
    PowerBatteryState state;
};

// The steps share one Power, so each starts from the state the previous one left; a single step
// could not show the hysteresis.
struct Walk {
    const char* name;
    std::vector<Step> steps;
};

// The context must be a std::vector<int> that outlives the publishing. Just the event type is
// kept, in order of arrival.
void record(const void* message, void* context) {
    static_cast<std::vector<int>*>(context)->push_back(static_cast<const PowerEvent*>(message)->type);
}

class PowerBatteryStateTest : public ::testing::TestWithParam<Walk> {};

// States are gathered inside the kernel run and compared after it, once the run is known to have
// finished.
TEST_P(PowerBatteryStateTest, Walk) {
    vtest::VirtualBoard board;
    std::vector<PowerBatteryState> states;
    std::vector<int> events;
    auto result = board.run_kernel_test([&] {
        Power power = {};
        power.event_pubsub = mavo_pubsub_alloc();
        power.battery_state = PowerBatteryStateNormal;
        mavo_pubsub_subscribe(power.event_pubsub, record, &events);
        for (const Step& step : GetParam().steps) {
            power_process_battery_state(&power, step.charge, step.charging);
            states.push_back(power.battery_state);
        }
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    // The unary + below promotes the uint8_t charge to int, so a failure prints 11 as a number and
    // not as a character.
    for (size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(states[i], GetParam().steps[i].state)
            << "step " << i << " at " << +GetParam().steps[i].charge;
}

using S = PowerBatteryState;
constexpr S N = PowerBatteryStateNormal, L = PowerBatteryStateLow, C = PowerBatteryStateCritical;

// Between the thresholds the previous state decides: 12 stays Normal on the way down, while 15 and
// 18 stay Low after 11. Likewise 2 is still Low when coming from 10, but 8 is still Critical after
// 1. The walk's name becomes the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    States, PowerBatteryStateTest,
    ::testing::Values(
        Walk{
            "down_to_low_at_11_back_above_18",
            {{13, false, N}, {12, false, N}, {11, false, L}, {15, false, L}, {18, false, L}, {19, false, N}}},
        Walk{"critical_at_1_low_from_9_normal_above_18",
             {{1, false, C}, {5, false, C}, {8, false, C}, {9, false, L}, {1, false, C}, {19, false, N}}},
        Walk{"low_straight_to_critical", {{10, false, L}, {2, false, L}, {1, false, C}}},
        Walk{"charging_forces_normal", {{0, false, C}, {0, true, N}, {0, false, C}, {5, true, N}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PowerBatteryStateEvents, TransitionPublishesStopOfTheOldThenStartOfTheNew) {
    vtest::VirtualBoard board;
    std::vector<int> events;
    auto result = board.run_kernel_test([&] {
        // No state is set here, so the test relies on a zeroed Power being in Normal; otherwise
        // the call at 50 would publish events too.
        Power power = {};
        power.event_pubsub = mavo_pubsub_alloc();
        mavo_pubsub_subscribe(power.event_pubsub, record, &events);
        power_process_battery_state(&power, 50, false); // stays Normal: nothing
        power_process_battery_state(&power, 10, false); // Normal -> Low
        power_process_battery_state(&power, 1, false);  // Low -> Critical
        power_process_battery_state(&power, 1, true);   // Critical -> Normal
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    // Three transitions give two events each, six in all, and the call that stays Normal adds
    // none.
    EXPECT_EQ(events, (std::vector<int>{PowerEventBatteryNormalStop, PowerEventBatteryLowStart,
                                        PowerEventBatteryLowStop, PowerEventBatteryCriticalStart,
                                        PowerEventBatteryCriticalStop, PowerEventBatteryNormalStart}));
}

} // namespace

// The service against the charger and battery models over virtual time: battery states as a discharging
// battery's shown charge falls through the thresholds and as charging forces Normal, with the events
// published; and the charger's interrupt line (PC6) when USB input comes and goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/charger/charger.h"
#include "tests/applications/services/power/power_service/power_board.h"

namespace power_test {
namespace {

using vstm32::RunEnd;

// The shown charge of the first event of that type, or -1.
int charge_at(const std::vector<PowerBoardTest::Event>& events, int type) {
    for (const auto& e : events)
        if (e.type == type)
            return e.charge;
    return -1;
}

using PowerBatteryWalkTest = PowerBoardTest;

TEST_F(PowerBatteryWalkTest, AFallingBatteryGoesLowThenCriticalAndChargingMakesItNormal) {
    std::vector<uint8_t> shown;
    auto result = run(
        [&] {
            record_events();
            mavo_delay_ms(2500);
            board.charger().battery().set_charge(0.02); // nearly flat: about 3 V under the board's load
            for (int i = 0; i < 150 && charge_at(events, PowerEventBatteryCriticalStart) < 0; ++i) {
                mavo_delay_ms(1000);
                shown.push_back(service_info().charge);
            }
            board.charger().set_vbus_mv(5000);
            mavo_delay_ms(3000);
            board.charger().set_vbus_mv(0);
            mavo_delay_ms(3000);
        },
        600);
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_EQ(event_types(),
              (std::vector<int>{PowerEventBatteryNormalStop, PowerEventBatteryLowStart,
                                PowerEventBatteryLowStop, PowerEventBatteryCriticalStart,
                                PowerEventUsbConnectionStateUpdate, PowerEventChargingStateUpdate,
                                PowerEventBatteryCriticalStop, PowerEventBatteryNormalStart,
                                PowerEventUsbConnectionStateUpdate, PowerEventChargingStateUpdate,
                                PowerEventBatteryNormalStop, PowerEventBatteryCriticalStart}))
        << log;
    // The shown charge falls by less than a percent a second near the thresholds, so each is met exactly:
    // 12 % is still Normal, 11 % is Low, 2 % is still Low, 1 % is Critical.
    EXPECT_EQ(charge_at(events, PowerEventBatteryLowStart), 11);
    EXPECT_EQ(charge_at(events, PowerEventBatteryCriticalStart), 1);
    // While discharging it only ever falls.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LE(shown[i], shown[i - 1]) << "second " << i;
    EXPECT_NE(log.find("Battery state transition: Normal -> Low"), std::string::npos) << log;
    EXPECT_NE(log.find("Battery state transition: Low -> Critical"), std::string::npos);
    EXPECT_NE(log.find("Battery state transition: Critical -> Normal"), std::string::npos);
    EXPECT_NE(log.find("Battery state transition: Normal -> Critical"), std::string::npos);
}

using PowerChargerInterruptTest = PowerBoardTest;

std::vector<std::pair<uint8_t, uint8_t>> writes_from(const vdev::Charger& charger, size_t start) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (size_t i = start; i < charger.writes().size(); ++i)
        out.emplace_back(charger.writes()[i].address, charger.writes()[i].value);
    return out;
}

std::string debug_line(const std::string& message) {
    return "\x1b[0;34m[D][Power] \x1b[0m" + message + "\r\n";
}

TEST_F(PowerChargerInterruptTest, UsbInputComingAndGoingIsReadFromTheFlagsAndPublished) {
    struct Window {
        std::string log;
        std::vector<std::pair<uint8_t, uint8_t>> writes;
        std::vector<int> events;
    } plugged, unplugged;
    // What happens in the 200 ms after a change of the input, well before the next one-second update.
    auto watch = [&](double vbus_mv, Window& window) {
        size_t log_from = log.size(), writes_from_index = board.charger().writes().size();
        events.clear();
        unsigned pulses = board.charger().interrupt_pulses();
        board.charger().set_vbus_mv(vbus_mv);
        EXPECT_EQ(board.charger().interrupt_pulses(), pulses + 1);
        mavo_delay_ms(200);
        window = {log.substr(log_from), writes_from(board.charger(), writes_from_index), event_types(true)};
    };
    auto result = run([&] {
        record_events();
        mavo_delay_ms(1500);
        watch(5000, plugged);
        EXPECT_TRUE(power_is_usb_connected(power));
        mavo_delay_ms(1000);
        watch(0, unplugged);
        EXPECT_FALSE(power_is_usb_connected(power));
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;

    // Plugged in: the present, AC1, power-good and input-type flags, one line each after the word.
    EXPECT_EQ(missing_in_order(plugged.log, {debug_line("Charger Interrupt flags: 0000100B"),
                                             debug_line("\tVbus present"), debug_line("\tAC1 present"),
                                             debug_line("\tPower good"), debug_line("\tVbus status")}),
              "")
        << plugged.log;
    EXPECT_EQ(plugged.events, std::vector<int>{PowerEventUsbConnectionStateUpdate});
    // The input current limit (500 mA, high byte first), then the ADC on again.
    EXPECT_EQ(plugged.writes,
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x06, 0x00}, {0x07, 0x32}, {0x2E, 0x80}}));

    // Unplugged: the same flags fall; no limit to program, the ADC on again.
    EXPECT_NE(unplugged.log.find(debug_line("\tVbus present")), std::string::npos) << unplugged.log;
    EXPECT_EQ(unplugged.events, std::vector<int>{PowerEventUsbConnectionStateUpdate});
    EXPECT_EQ(unplugged.writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x2E, 0x80}}));
}

} // namespace
} // namespace power_test

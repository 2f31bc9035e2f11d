// What the charger reports: status following input and battery, flags that clear when read, the interrupt
// pulse only for unmasked flags, ADC results, and the ship-FET control of the board's power.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/devices/charger/charger_test_fixture.h"

namespace {

using namespace vdev;
using vstm32::kPicosPerMilli;
using vstm32::kPicosPerSecond;

// The three flags live in three different registers, so each mask fits only the byte named beside
// it: Flag0, Flag0 + 1 or Flag0 + 2.
constexpr uint8_t kVbusPresentFlag = 1u << 0; // first flag register
constexpr uint8_t kVbatPresentFlag = 1u << 1; // second flag register
constexpr uint8_t kAdcDoneFlag = 1u << 5;     // third flag register

class ChargerStatus : public vtest::ChargerFixture {
  protected:
    // A mask bit of 1 keeps its flag from pulsing the interrupt. 0xFE leaves bit 0 of the first
    // register free, which is the VBUS flag, and the other three registers are masked completely.
    void only_vbus_unmasked() { write(bq::Mask0, {0xFE, 0xFF, 0xFF, 0xFF}); }
};

TEST_F(ChargerStatus, StatusFollowsInputAndBattery) {
    EXPECT_EQ(read1(bq::Status0) & bq::kVbusPresentStat, 0);
    EXPECT_TRUE(read1(bq::Status0 + 2) & bq::kVbatPresentStat);
    charger.set_vbus_mv(5000);
    // A single transfer fetches five consecutive status registers. The clock is not advanced
    // first, because the status follows a change of input at once.
    auto status = read(bq::Status0, 5);
    EXPECT_TRUE(status[0] & bq::kVbusPresentStat);
    EXPECT_TRUE(status[0] & bq::kPowerGoodStat);
    // The adapter type is a four-bit field, so it is shifted down and masked before the
    // comparison.
    EXPECT_EQ((status[1] >> bq::kVbusStatShift) & 0xF, 5) << "automatic detection: unknown adapter";
    charger.set_battery_present(false);
    EXPECT_FALSE(read1(bq::Status0 + 2) & bq::kVbatPresentStat);
}

TEST_F(ChargerStatus, FlagsLatchChangesAndClearWhenRead) {
    charger.set_vbus_mv(5000);
    // The input is gone again before anything is read. The status would show no trace of it, but
    // the flag must still tell that it changed.
    charger.set_vbus_mv(0);
    charger.set_battery_present(false);
    auto flags = read(bq::Flag0, 4);
    EXPECT_TRUE(flags[0] & kVbusPresentFlag);
    EXPECT_TRUE(flags[1] & kVbatPresentFlag);
    // Reading clears the flags, so code that needs several of them has to keep the bytes from the
    // first read.
    EXPECT_EQ(read(bq::Flag0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(ChargerStatus, InterruptPulsesLowOnlyForUnmaskedFlags) {
    // Must precede the battery change, because at power-on the masks are zero and the battery flag
    // would pulse the line.
    only_vbus_unmasked();
    ASSERT_TRUE(interrupt_level());
    charger.set_battery_present(false);
    run_for(kPicosPerMilli);
    EXPECT_EQ(falling_edges, 0) << "battery flag is masked";
    EXPECT_TRUE(read1(bq::Flag0 + 1) & kVbatPresentFlag) << "a masked flag still latches";

    // The pulse starts within this call. The line is therefore already low below, without any time
    // passing.
    charger.set_vbus_mv(5000);
    EXPECT_EQ(falling_edges, 1);
    EXPECT_FALSE(interrupt_level());
    run_for(Charger::kInterruptPulse);
    EXPECT_TRUE(interrupt_level()) << "open drain released after the pulse";
}

TEST_F(ChargerStatus, VbusAndBatteryChangeAtTheirTimes) {
    // The times are points on the virtual clock, and the changes happen while run_for passes them.
    charger.set_vbus_mv_at(3 * kPicosPerSecond, 5000);
    charger.set_battery_present_at(5 * kPicosPerSecond, false);
    // The checks fall at 2.9, 3.1 and 5.1 seconds: just before the input arrives, just after it,
    // and just after the battery has gone.
    run_for(2900 * kPicosPerMilli);
    EXPECT_FALSE(read1(bq::Status0) & bq::kVbusPresentStat);
    run_for(200 * kPicosPerMilli);
    EXPECT_TRUE(read1(bq::Status0) & bq::kVbusPresentStat);
    EXPECT_TRUE(read1(bq::Status0 + 2) & bq::kVbatPresentStat);
    run_for(2 * kPicosPerSecond);
    EXPECT_FALSE(read1(bq::Status0 + 2) & bq::kVbatPresentStat);
}

TEST_F(ChargerStatus, FaultsLatchTheirFlagsWhenTheyAppear) {
    charger.set_faults(1u << 6); // VBUS over-voltage
    // Bit 6 is 0x40. The fault register shows the present state, while the flag register next to
    // it records the moment the fault appeared.
    EXPECT_EQ(read(bq::Fault0, 2), (std::vector<uint8_t>{0x40, 0x00}));
    EXPECT_EQ(read1(bq::FaultFlag0), 0x40);
    // The first read cleared the flag, and a fault that merely persists does not set it again.
    EXPECT_EQ(read1(bq::FaultFlag0), 0x00);
    EXPECT_EQ(falling_edges, 1);
}

TEST_F(ChargerStatus, OneShotAdcConvertsOnceThenStops) {
    charger.battery().set_charge(0.5);
    charger.set_vbus_mv(5000);
    run_for(2 * kPicosPerSecond);
    EXPECT_EQ(read16(bq::VbusAdc), 0) << "nothing converted yet";
    // Writing the whole register also clears the resolution bits that are set at power-on, which
    // selects the slow 15-bit conversion.
    write(bq::AdcControl, {bq::kAdcEn | bq::kAdcOneShot}); // 15 bit: 24 ms a channel
    // Eleven channels at 24 ms take 264 ms. The run stops at 263 ms, when the converter must still
    // be enabled, and the next step goes to 265 ms.
    run_for(11 * 24 * kPicosPerMilli - kPicosPerMilli);
    EXPECT_TRUE(read1(bq::AdcControl) & bq::kAdcEn);
    run_for(2 * kPicosPerMilli);
    // In one-shot mode the enable bit clears itself at the end, so software can poll it to learn
    // that the results are ready.
    EXPECT_FALSE(read1(bq::AdcControl) & bq::kAdcEn);
    EXPECT_TRUE(read1(bq::Status0 + 3) & bq::kAdcDoneStat);
    EXPECT_TRUE(read1(bq::Flag0 + 2) & kAdcDoneFlag);

    // The converter sees the battery under load, so the expected value is worked out with the
    // current flowing at this moment, not from the open-circuit voltage.
    double vbat = charger.battery().terminal_mv(charger.last_step().battery_ma);
    EXPECT_EQ(read16(bq::VbusAdc), 5000);
    EXPECT_NEAR(read16(bq::VbatAdc), vbat, 2);
    EXPECT_EQ(read16(bq::IbatAdc), 1000) << "fast charge at the power-on charge current";
    EXPECT_GT(read16(bq::IbusAdc), 800);
    EXPECT_EQ(read16(bq::TdieAdc), 70); // 35 degrees in half degrees
    // Full scale is 1024, so half of the reference reads 512.
    EXPECT_EQ(read16(bq::TsAdc), 512);  // 50 % of REGN
    EXPECT_GE(read16(bq::VsysAdc), 3500);
}

TEST_F(ChargerStatus, ContinuousAdcFollowsTheBatteryAndSensesDischargeOnlyWhenEnabled) {
    write(bq::AdcControl, {bq::kAdcEn}); // continuous, 15 bit
    run_for(kPicosPerSecond);
    // The board is drawing from the battery, yet the reading is zero until the enable bit is set
    // below.
    EXPECT_EQ(read16(bq::IbatAdc), 0) << "discharge sensing is off by default";
    int first = read16(bq::VbatAdc);
    EXPECT_GT(first, 3000);
    write(bq::ChargerControl5, {static_cast<uint8_t>(read1(bq::ChargerControl5) | bq::kEnIbat)});
    run_for(kPicosPerSecond);
    // Discharge is reported as a negative number. read16 turns the two bytes into a signed value,
    // so the sign survives.
    EXPECT_EQ(read16(bq::IbatAdc), -150);
    charger.set_vbus_mv(9000);
    run_for(kPicosPerSecond);
    EXPECT_EQ(read16(bq::VbusAdc), 9000);
    // With input present the battery charges, and the same register turns positive.
    EXPECT_EQ(read16(bq::IbatAdc), 1000);
    EXPECT_FALSE(read1(bq::Status0 + 3) & bq::kAdcDoneStat) << "done is reported in one-shot mode only";
}

// One request to switch the board's power, with the reason given and the virtual time at which it
// came.
struct PowerCall {
    PowerAction action;
    std::string why;
    vstm32::Picoseconds time;
};

class ChargerShipFet : public vtest::ChargerFixture {
  protected:
    // Records the requests instead of acting on them, so a test can check how many came and in
    // what order.
    ChargerShipFet() {
        charger.on_power_action = [this](PowerAction action, const std::string& why) {
            calls.push_back({action, why, clock.now()});
        };
    }
    // Changes the low three bits of the register: bit 0 skips the delay and bits 1 and 2 hold the
    // mode. Mode 3 without delay gives 7, and mode 2 with delay gives 4. The higher bits keep
    // their value.
    void ship_fet(unsigned mode, bool no_delay) {
        uint8_t value = read1(bq::ChargerControl2);
        value = static_cast<uint8_t>((value & ~0x07u) | (mode << 1) | (no_delay ? 1 : 0));
        write(bq::ChargerControl2, {value});
    }
    std::vector<PowerCall> calls;
};

TEST_F(ChargerShipFet, SystemPowerResetCyclesTheBoardAtOnce) {
    charger.set_vbus_mv(5000);
    ship_fet(3, true);
    // Advancing by nothing lets the clock run what is due at the present moment, without any
    // virtual time passing.
    run_for(0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, PowerAction::Cycle);
    EXPECT_EQ((read1(bq::ChargerControl2) >> 1) & 3, 0) << "the control returns to idle";
}

TEST_F(ChargerShipFet, ShipModeWithoutDelayBitWaitsTenSeconds) {
    ship_fet(2, false);
    // One millisecond short of the delay nothing may have happened; the next millisecond lands
    // exactly on it.
    run_for(Charger::kShipDelay - kPicosPerMilli);
    EXPECT_TRUE(calls.empty());
    run_for(kPicosPerMilli);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, PowerAction::Off);
    EXPECT_EQ(calls[0].why, "charger: ship mode");
}

TEST_F(ChargerShipFet, ShutdownWithInputPresentWaitsForTheInputToGo) {
    charger.set_vbus_mv(5000);
    ship_fet(1, true);
    // Even with the delay skipped, the request stays pending for as long as input is present.
    run_for(kPicosPerSecond);
    EXPECT_TRUE(calls.empty());
    // Removing the input triggers the pending shutdown directly, so the action is there without
    // advancing the clock.
    charger.set_vbus_mv(0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, PowerAction::Off);
    EXPECT_EQ(calls[0].why, "charger: shutdown mode");
}

TEST_F(ChargerShipFet, BoardLosesPowerWithNeitherBatteryNorInput) {
    charger.set_vbus_mv(5000);
    charger.set_battery_present(false);
    // The input alone keeps the board running, so losing the battery is no reason to switch off.
    EXPECT_TRUE(calls.empty());
    charger.set_vbus_mv(0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, PowerAction::Off);
}

} // namespace

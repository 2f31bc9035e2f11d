// The battery behind the charger: the phases of one charge over virtual time, as the charge status field
// reports them, and the discharge without input.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/devices/charger/charger_test_fixture.h"

namespace {

using namespace vdev;
using vstm32::kPicosPerSecond;

// A small, empty cell so that one charge takes a few virtual hours.
const BatteryConfig kEmptyCell{.capacity_mah = 500, .internal_resistance_ohm = 0.1, .initial_charge = 0.0};

// Runs the fixture with the small empty cell. Tests that want to begin further along set the
// charge themselves before input is applied.
class ChargePhases : public vtest::ChargerFixture {
  protected:
    ChargePhases() : ChargerFixture(kEmptyCell) {}
    // The charge state sits in the top bits of the second status register, so the shift alone
    // isolates it. The tests below see 0 for not charging, 1 to 4 for trickle to taper, 6 for
    // top-off and 7 for done.
    unsigned charge_status() { return read1(bq::Status0 + 1) >> bq::kChgStatShift; }
    // The distinct charge states seen, once a second, until `limit` seconds or done.
    std::vector<unsigned> phases_until_done(unsigned limit) {
        // Repeats of the same state are folded into one entry, so the result shows the order of
        // the phases and not their length.
        std::vector<unsigned> seen;
        for (unsigned s = 0; s < limit; ++s) {
            // Time moves before the status is read, so a phase that begins and ends between two
            // samples would not be listed.
            run_for(kPicosPerSecond);
            unsigned status = charge_status();
            if (seen.empty() || seen.back() != status)
                seen.push_back(status);
            // Done has already been added at this point, so a finished charge ends in 7. If the
            // limit is reached first, the list simply ends with the last state seen.
            if (status == static_cast<unsigned>(ChargePhase::Done))
                break;
        }
        return seen;
    }
    // Writes the whole register with the watchdog timer field at zero, which turns the watchdog
    // off. Without this call, a run of more than about 40 seconds would return the registers to
    // their power-on values in the middle of a test.
    void watchdog_off() { write(bq::ChargerControl1, {bq::kWdRst}); }
};

TEST_F(ChargePhases, FullChargeGoesThroughEveryPhaseWithRisingVoltage) {
    watchdog_off();
    charger.set_vbus_mv(5000);
    std::vector<double> voltages;
    std::vector<unsigned> seen;
    // Six virtual hours bound the loop in case the charge never reaches 7.
    for (unsigned s = 0; s < 6 * 3600 && charge_status() != 7; ++s) {
        run_for(kPicosPerSecond);
        unsigned status = charge_status();
        if (seen.empty() || seen.back() != status)
            seen.push_back(status);
        // The open-circuit voltage depends on the charge alone. The terminal voltage also contains
        // the drop over the internal resistance and would sink as the current tapers off.
        voltages.push_back(charger.battery().open_circuit_mv());
    }
    // State 6 is missing because the top-off timer is not set here; the next test turns it on.
    EXPECT_EQ(seen, (std::vector<unsigned>{1, 2, 3, 4, 7})); // trickle, pre, fast, taper, done
    // Equal neighbours are allowed, since the voltage may stand still for a second but must not
    // fall.
    for (size_t i = 1; i < voltages.size(); ++i)
        ASSERT_GE(voltages[i], voltages[i - 1]) << "at second " << i;
    EXPECT_GT(charger.battery().charge(), 0.95);
    EXPECT_EQ(charger.last_step().battery_ma, 0);
}

TEST_F(ChargePhases, TopOffTimerRunsBeforeTermination) {
    watchdog_off();
    // A nearly full cell enters the charge at taper, so the expected list starts with 4.
    charger.battery().set_charge(0.95);
    // Keeps the lower six bits and sets the two timer bits to 01. This has to be in place before
    // the charge ends, or it would go from taper straight to done.
    write(bq::TimerControl, {static_cast<uint8_t>((read1(bq::TimerControl) & 0x3F) | 0x40)}); // 15 min
    charger.set_vbus_mv(5000);
    auto seen = phases_until_done(4 * 3600);
    EXPECT_EQ(seen, (std::vector<unsigned>{4, 6, 7}));
    // Polling read the status registers and left the flag registers alone, so the latched flag is
    // still there.
    EXPECT_TRUE(read1(bq::Flag0 + 2) & bq::kTopOffTimerFlag);
}

TEST_F(ChargePhases, LowInputCurrentLimitSlowsFastCharge) {
    watchdog_off();
    charger.battery().set_charge(0.3);
    // The limit counts in steps of 10 mA, high byte first: 50 x 10 = 500 mA.
    write(bq::InputCurrentLimit, {0x00, 50}); // 500 mA at 5 V
    charger.set_vbus_mv(5000);
    run_for(2 * kPicosPerSecond);
    EXPECT_EQ(charger.phase(), ChargePhase::Fast);
    // The input supplies 5 V x 0.5 A = 2.5 W. The power-on charge current of 1000 mA would need
    // about 3.7 W at a cell voltage of 3.7 V, so the input limit decides the current.
    EXPECT_LT(charger.last_step().battery_ma, 600);
    EXPECT_TRUE(read1(bq::Status0) & bq::kIindpmStat);
}

TEST_F(ChargePhases, DischargesWithoutInputAndRechargesAfterTermination) {
    watchdog_off();
    // Starting almost full keeps the charge short; what matters here is what follows its end.
    charger.battery().set_charge(0.97);
    charger.set_vbus_mv(5000);
    phases_until_done(4 * 3600);
    ASSERT_EQ(charge_status(), 7u);
    charger.set_vbus_mv(0);
    double full = charger.battery().charge();
    run_for(600 * kPicosPerSecond);
    EXPECT_EQ(charge_status(), 0u);
    // The board draws 150 mA from the battery: 150 x 600 / 3600 = 25 mAh, which is 0.05 of the 500
    // mAh cell.
    EXPECT_NEAR(full - charger.battery().charge(), 150.0 * 600 / 3600 / 500, 1e-6);
    charger.set_vbus_mv(5000);
    run_for(2 * kPicosPerSecond);
    EXPECT_NE(charge_status(), 0u) << "a new cycle starts with the input";
}

} // namespace

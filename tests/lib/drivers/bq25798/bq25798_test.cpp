// The charger driver against the charger model on I2C bus 1: what the configuration writes, the encodings of
// the limits and the ship-FET control, the status, flag and ADC decoding, and the fatal limits.
#include <gtest/gtest.h>

#include <vector>

#include "lib/drivers/bq25798/bq25798.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/charger/charger.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/i2c/i2c.h"
#include "tests/support/virtual_board.h"

namespace {

using Write = std::pair<uint8_t, uint8_t>;

// Each test makes one call of run() and then inspects the charger model from outside, through its
// recorded writes, its registers and the captured log.
class Bq25798Test : public ::testing::Test {
  protected:
    explicit Bq25798Test(const vdev::BatteryConfig& battery = {})
        : charger(board.machine().clock(), board.pins(), vstm32::PinId{2, 6}, battery) {
        // Attached before the kernel starts, so the driver finds the charger at its address from
        // the first transfer.
        board.i2c1().attach(vdev::Charger::kAddress, charger);
    }

    // Runs body on a kernel task holding the charger's bus; true when it returned.
    bool run(const std::function<void(const MavoHalI2cBusHandle*)>& body) {
        auto result = board.run_kernel_test([&] {
            mavo_log_init();
            // The handler is added before the body runs, so the driver's own messages land in log,
            // where tests look for the chip's identity line.
            mavo_log_add_handler({capture, &log});
            mavo_hal_i2c_init_early();
            // The body receives the handle already acquired, as the driver functions take it and
            // the tests never acquire it themselves.
            mavo_hal_i2c_acquire(&mavo_hal_i2c_handle_1);
            body(&mavo_hal_i2c_handle_1);
            mavo_hal_i2c_release(&mavo_hal_i2c_handle_1);
        });
        // A fatal check ends the run some other way, so this is false and the lines after the
        // check have not run. The limit tests rely on that.
        return result.end == vstm32::RunEnd::Finished;
    }

    // Take charger.writes().size() just before the call of interest and pass it as start; the
    // earlier set-up writes are then left out.
    std::vector<Write> writes_since(size_t start) const {
        std::vector<Write> out;
        for (size_t i = start; i < charger.writes().size(); ++i)
            out.emplace_back(charger.writes()[i].address, charger.writes()[i].value);
        return out;
    }

    // Appends by size, so the data need not end in a zero. The context is the fixture's log
    // string.
    static void capture(const uint8_t* data, size_t size, void* context) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    }

    // Declared before charger, whose constructor uses this board's clock and pins.
    vtest::VirtualBoard board;
    vdev::Charger charger;
    std::string log;
};

TEST_F(Bq25798Test, ConfigurationWritesTheBoardSettingsInOrder) {
    size_t before = 0;
    bool alive = false;
    ASSERT_TRUE(run([&](const MavoHalI2cBusHandle* h) {
        alive = bq25798_init(h);
        bq25798_reset(h);
        // The count is taken after init and reset, so the list below holds the writes of
        // bq25798_set_cfg alone, starting from the reset values.
        before = charger.writes().size();
        EXPECT_TRUE(bq25798_set_cfg(h));
    }));
    EXPECT_TRUE(alive);
    EXPECT_NE(log.find("ret: 1 pn: 3 rev: 1"), std::string::npos) << log;
    // After the reset: control 1 holds 0x05 (40 s watchdog); control 3 0x00; control 5 0x16.
    std::vector<Write> expected = {
        {0x10, 0x08},                                           // watchdog kicked and off
        {0x28, 0xFE}, {0x29, 0xFF}, {0x2A, 0xFF}, {0x2B, 0xFF}, // only VBUS present interrupts
        {0x2E, 0x80},                                           // ADC continuous, 15 bit
        {0x11, 0x00},                                           // no ship FET, no input detection
        {0x12, 0x10},                                           // PFM off in forward mode
        {0x14, 0xB4},                                           // SFET present, IBAT sensing, no ILIM pin
        {0x17, 0x72}, {0x18, 0x34},                             // JEITA and thermistor windows
        {0x06, 0x00}, {0x07, 0x32},                             // 500 mA input, high byte first
    };
    // Whole-list equality fixes the order and also rules out extra writes. The last pair is 500 /
    // 10 = 50, or 0x32.
    EXPECT_EQ(writes_since(before), expected);
    EXPECT_EQ(charger.peek(0x10) & 0x07, 0) << "watchdog off";
}

TEST_F(Bq25798Test, LimitsAreWrittenInTenUnitStepsHighByteFirst) {
    size_t before = 0;
    ASSERT_TRUE(run([&](const MavoHalI2cBusHandle* h) {
        before = charger.writes().size();
        EXPECT_TRUE(bq25798_set_input_current_limit(h, 1234));
        EXPECT_TRUE(bq25798_set_charge_current_limit(h, 1500));
        EXPECT_TRUE(bq25798_set_charge_voltage_limit(h, 4200));
    }));
    // The values are divided by ten and the remainder dropped: 1234 gives 123, 0x007B; 1500 gives
    // 150, 0x0096; 4200 gives 420, 0x01A4.
    std::vector<Write> expected = {{0x06, 0x00}, {0x07, 0x7B}, {0x03, 0x00},
                                   {0x04, 0x96}, {0x01, 0x01}, {0x02, 0xA4}};
    EXPECT_EQ(writes_since(before), expected);
}

// allowed is the highest value that passes and refused is one more, so a limit moved by a single
// unit in either direction fails the test.
struct LimitCase {
    const char* name;
    bool (*set)(const MavoHalI2cBusHandle*, uint32_t);
    uint32_t allowed, refused;
};

class Bq25798LimitTest : public Bq25798Test, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Bq25798LimitTest, LimitsBeyondTheBoardAreFatal) {
    const LimitCase& c = GetParam();
    // These tell where the run ended. Without them a fatal stop on the allowed value would look
    // the same as one on the refused value.
    bool allowed_done = false, refused_returned = false;
    EXPECT_FALSE(run([&](const MavoHalI2cBusHandle* h) {
        c.set(h, c.allowed);
        allowed_done = true;
        c.set(h, c.refused);
        refused_returned = true;
    }));
    EXPECT_TRUE(allowed_done);
    EXPECT_FALSE(refused_returned);
}

// The case's name becomes part of the test's name, where GoogleTest takes just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Limits, Bq25798LimitTest,
    ::testing::Values(LimitCase{"input", bq25798_set_input_current_limit, 3300, 3301},
                      LimitCase{"charge_current", bq25798_set_charge_current_limit, 5000, 5001},
                      LimitCase{"charge_voltage", bq25798_set_charge_voltage_limit, 4200, 4201}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bq25798Test, PowerSwitchSetsTheModeWithoutDelay) {
    size_t before = 0;
    ASSERT_TRUE(run([&](const MavoHalI2cBusHandle* h) {
        bq25798_set_cfg(h); // control 2 = 0x00
        before = charger.writes().size();
        bq25798_power_switch(h, Bq25798PowerOff);
    }));
    // From 0x00 a single write sets bits 0 and 2 together; no second write follows.
    EXPECT_EQ(writes_since(before), (std::vector<Write>{{0x11, 0x05}}));
}

TEST_F(Bq25798Test, ChargeEnableTogglesOnlyItsBit) {
    // Both start at the opposite of what is expected, so a read that never happened cannot pass.
    bool after_off = true, after_on = false;
    ASSERT_TRUE(run([&](const MavoHalI2cBusHandle* h) {
        bq25798_charge_enable(h, false);
        after_off = bq25798_is_charge_enabled(h);
        bq25798_charge_enable(h, true);
        after_on = bq25798_is_charge_enabled(h);
    }));
    EXPECT_FALSE(after_off);
    EXPECT_TRUE(after_on);
    // Switching off and on again must return the register to its power-on value, which shows the
    // neighbouring bits were kept.
    EXPECT_EQ(charger.peek(0x0F), 0xA2) << "power-on value with charging on";
}

TEST_F(Bq25798Test, StatusAndFlagsFollowTheInput) {
    Bq25798ChargerStatus before{}, after{};
    uint32_t flags = 0, flags_again = 1;
    ASSERT_TRUE(run([&](const MavoHalI2cBusHandle* h) {
        bq25798_set_cfg(h);
        EXPECT_TRUE(bq25798_get_charger_status(h, &before));
        // Without this read, a flag latched at start-up could pass for the effect of the input
        // applied next.
        EXPECT_TRUE(bq25798_get_charger_irq_flags(h, &flags)); // clears what the start-up latched
        charger.set_vbus_mv(5000);
        // Gives the model time to notice the input and reach fast charging before the flags and
        // status are read.
        mavo_delay_ms(2000);
        EXPECT_TRUE(bq25798_get_charger_irq_flags(h, &flags));
        EXPECT_TRUE(bq25798_get_charger_irq_flags(h, &flags_again));
        EXPECT_TRUE(bq25798_get_charger_status(h, &after));
    }));
    EXPECT_FALSE(before.vbus_present);
    EXPECT_TRUE(before.vbat_present_stat);
    EXPECT_EQ(before.chg_stat, Bq25798ChargerStatusChargeStatNot);
    EXPECT_TRUE(after.vbus_present);
    EXPECT_TRUE(after.power_good);
    EXPECT_EQ(after.chg_stat, Bq25798ChargerStatusChargeStatFast);
    EXPECT_TRUE(flags & BQ25798_FLAG_VBUS_PRESENT);
    EXPECT_EQ(flags_again & BQ25798_FLAG_VBUS_PRESENT, 0u) << "reading clears the flags";
    EXPECT_GE(charger.interrupt_pulses(), 1u);
}

class Bq25798DischargeTest : public Bq25798Test {
  protected:
    // With no input applied, the 200 mA load is drawn from the battery, which gives the test a
    // negative current to decode.
    Bq25798DischargeTest() : Bq25798Test(vdev::BatteryConfig{.system_load_ma = 200}) {}
};

TEST_F(Bq25798DischargeTest, AdcValuesAreBigEndianAndTheBatteryCurrentSigned) {
    Bq25798AdcValues values{};
    ASSERT_TRUE(run([&](const MavoHalI2cBusHandle* h) {
        bq25798_set_cfg(h); // discharge current sensing on, ADC on
        // The configuration has to come first, since it starts the ADC; the wait then lets results
        // arrive before they are read.
        mavo_delay_ms(1500);
        EXPECT_TRUE(bq25798_get_adc_values(h, &values));
    }));
    EXPECT_EQ(values.bat_i, -200);
    EXPECT_EQ(values.usb_v, 0);
    // Compared with the model's own terminal voltage under the same 200 mA discharge, since the
    // load shifts it.
    EXPECT_NEAR(values.bat_v, charger.battery().terminal_mv(-200), 2);
    EXPECT_NEAR(values.temp_charger, charger.die_temperature_c, 0.5);
    EXPECT_NEAR(values.temp_bat_pct, charger.ts_percent, 0.2);
}

TEST_F(Bq25798Test, AbsentChargerFailsInitAndReads) {
    charger.absent = true;
    bool alive = true, status_read = true;
    // The run itself must still finish: a charger that does not answer is reported through the
    // return values, not by a fatal stop.
    ASSERT_TRUE(run([&](const MavoHalI2cBusHandle* h) {
        alive = bq25798_init(h);
        Bq25798ChargerStatus status{};
        status_read = bq25798_get_charger_status(h, &status);
    }));
    EXPECT_FALSE(alive);
    EXPECT_FALSE(status_read);
    EXPECT_NE(log.find("[bq25798] \x1b[0mret: 0 pn: 0 rev: 0"), std::string::npos) << log;
}

} // namespace

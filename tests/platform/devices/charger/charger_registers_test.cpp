// The charger's register file: power-on values, writable bits, the part number, the register reset and
// the watchdog that returns everything to its power-on values.
#include <gtest/gtest.h>

#include "tests/platform/devices/charger/charger_test_fixture.h"

namespace {

using namespace vdev;
using vstm32::kPicosPerSecond;

// Adds nothing to the fixture but a suite name. The watchdog stays on here, so tests that let much
// time pass must take it into account.
class ChargerRegisters : public vtest::ChargerFixture {};

TEST_F(ChargerRegisters, PowerOnValues) {
    struct Case {
        uint8_t address;
        uint8_t value;
    };
    // Values wider than a byte are stored high byte first and count in steps of ten. 0x01A4 is
    // 420, or 4200 mV, and 0x012C is 300, or 3000 mA.
    const Case cases[] = {
        {bq::ChargeVoltageLimit, 0x01}, {bq::ChargeVoltageLimit + 1, 0xA4}, // 4200 mV
        {bq::ChargeCurrentLimit, 0x00}, {bq::ChargeCurrentLimit + 1, 0x64}, // 1000 mA
        {bq::InputCurrentLimit, 0x01},  {bq::InputCurrentLimit + 1, 0x2C},  // 3000 mA
        {bq::TerminationControl, 0x05}, {bq::ChargerControl0, 0xA2},
        {bq::ChargerControl1, 0x05},    {bq::ChargerControl2, 0x40},
        {bq::ChargerControl5, 0x16},    {bq::NtcControl0, 0x7A},
        {bq::NtcControl1, 0x54},        {bq::Mask0, 0x00},
        {bq::AdcControl, 0x30},         {bq::PartInformation, 0x19},
    };
    // The cast to int makes the stream print the address as a number; a uint8_t would come out as
    // a character.
    for (const Case& c : cases)
        EXPECT_EQ(read1(c.address), c.value) << "register 0x" << std::hex << int{c.address};
}

TEST_F(ChargerRegisters, MultiByteReadsAndWritesAutoIncrement) {
    ASSERT_TRUE(write(bq::InputCurrentLimit, {0x00, 0x7B}));
    EXPECT_EQ(read(bq::InputCurrentLimit, 2), (std::vector<uint8_t>{0x00, 0x7B}));
    ASSERT_TRUE(write(bq::Mask0, {0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(read(bq::Mask0, 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // The log has one entry for each data byte, 2 + 4 = 6. The register address that opens a
    // transfer is not counted, and neither are the reads in between.
    ASSERT_EQ(charger.writes().size(), 6u);
    EXPECT_EQ(charger.writes()[0].address, bq::InputCurrentLimit);
    EXPECT_EQ(charger.writes()[1].address, bq::InputCurrentLimit + 1);
    EXPECT_EQ(charger.writes()[1].value, 0x7B);
}

TEST_F(ChargerRegisters, ReservedAndReadOnlyBitsKeepTheirValue) {
    write(bq::ChargerControl0, {0xFF});
    EXPECT_EQ(read1(bq::ChargerControl0), 0xFE); // bit 0 reserved
    // The part number ignores writes altogether, unlike the register above, where just the
    // reserved bit holds its value.
    write(bq::PartInformation, {0x00});
    EXPECT_EQ(read1(bq::PartInformation), 0x19);
    write(bq::ChargeCurrentLimit, {0xFF, 0xFF});
    // Of the 16 bits written, the low nine are kept: 0xFFFF reads back as 0x01FF.
    EXPECT_EQ(read(bq::ChargeCurrentLimit, 2), (std::vector<uint8_t>{0x01, 0xFF})); // nine bits
}

TEST_F(ChargerRegisters, ClobberingWriteDisablesWhatTheDefaultsEnabled) {
    // At this charge the battery goes to fast charge within the two seconds below, so there is a
    // running charge to switch off.
    charger.battery().set_charge(0.3);
    charger.set_vbus_mv(5000);
    run_for(2 * kPicosPerSecond);
    EXPECT_EQ(charger.phase(), ChargePhase::Fast);
    // A read-modify-write of EN_CHG keeps termination and the automatic discharge bits.
    write(bq::ChargerControl0, {static_cast<uint8_t>(read1(bq::ChargerControl0) & ~bq::kEnChg)});
    // The power-on value 0xA2 without EN_CHG (0x20) is 0x82.
    EXPECT_EQ(read1(bq::ChargerControl0), 0x82);
    // The phase follows the register once the clock moves on, so the test lets time pass before
    // looking.
    run_for(2 * kPicosPerSecond);
    EXPECT_EQ(charger.phase(), ChargePhase::NotCharging);
    // Writing the value without reading first loses termination.
    write(bq::ChargerControl0, {bq::kEnChg});
    // The register now holds EN_CHG and nothing else, so a bit that was set at power-on is gone.
    // Code that changes one bit has to read the register first.
    EXPECT_FALSE(read1(bq::ChargerControl0) & bq::kEnTerm);
}

TEST_F(ChargerRegisters, RegisterResetRestoresPowerOnValuesAndClearsItself) {
    // 0x96 is 150, or 1500 mA. It differs from the power-on 0x64, so the check can tell whether
    // the reset took place.
    write(bq::ChargeCurrentLimit, {0x00, 0x96});
    write(bq::Mask0, {0xFE});
    write(bq::TerminationControl, {bq::kRegRst});
    EXPECT_EQ(read1(bq::ChargeCurrentLimit + 1), 0x64);
    EXPECT_EQ(read1(bq::Mask0), 0x00);
    // The write put the reset bit into this very register. Reading 0x05 shows both that the bit
    // did not stay set and that the register's own default is back.
    EXPECT_EQ(read1(bq::TerminationControl), 0x05);
}

TEST_F(ChargerRegisters, WatchdogExpiryResetsRegistersAndRaisesItsFlag) {
    write(bq::ChargeCurrentLimit, {0x00, 0x96});
    // Just short of the timeout, so the kick below comes in time.
    run_for(39 * kPicosPerSecond);
    // The read keeps the timer field. Writing the reset bit alone would turn the watchdog off
    // instead of restarting it.
    write(bq::ChargerControl1, {static_cast<uint8_t>(read1(bq::ChargerControl1) | bq::kWdRst)});
    EXPECT_EQ(read1(bq::ChargerControl1), 0x05); // WD_RST clears itself
    // 78 seconds have now passed in total but just 39 since the kick, so the limit must still be
    // in place. The two seconds further down make it 41 and let the timer expire.
    run_for(39 * kPicosPerSecond);
    EXPECT_EQ(read1(bq::ChargeCurrentLimit + 1), 0x96) << "a kicked watchdog has not expired";
    // Remembers the count so far, so that an earlier pulse cannot be taken for the one the expiry
    // raises.
    int edges = falling_edges;
    run_for(2 * kPicosPerSecond);
    EXPECT_EQ(read1(bq::ChargeCurrentLimit + 1), 0x64);
    EXPECT_TRUE(read1(bq::Status0) & bq::kWdStat);
    EXPECT_TRUE(read1(bq::Flag0) & (1u << 5));
    EXPECT_GT(falling_edges, edges);
}

TEST_F(ChargerRegisters, WatchdogOffNeverExpires) {
    // Clears the timer field and leaves the other bits of the register as they were.
    write(bq::ChargerControl1,
          {static_cast<uint8_t>((read1(bq::ChargerControl1) | bq::kWdRst) & ~bq::kWatchdogMask)});
    write(bq::ChargeCurrentLimit, {0x00, 0x96});
    // Ten minutes is many times the default period, which the test above places between 39 and 41
    // seconds.
    run_for(600 * kPicosPerSecond);
    EXPECT_EQ(read1(bq::ChargeCurrentLimit + 1), 0x96);
    EXPECT_FALSE(read1(bq::Status0) & bq::kWdStat);
}

TEST_F(ChargerRegisters, AbsentChargerAndFailingReads) {
    // One failure is armed: the first read is not acknowledged and comes back empty, and the next
    // one works again.
    charger.failing_reads = 1;
    EXPECT_TRUE(read(bq::PartInformation, 1).empty());
    EXPECT_EQ(read1(bq::PartInformation), 0x19);
    charger.absent = true;
    // An absent chip acknowledges its address for neither direction, write (false) or read (true).
    EXPECT_FALSE(charger.start(false));
    EXPECT_FALSE(charger.start(true));
}

} // namespace

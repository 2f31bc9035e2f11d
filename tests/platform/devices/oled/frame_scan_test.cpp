// The panel's scan in time: frame-sync pulses at the rate the settings give, writes counted as torn only when
// they land in the row being scanned, and the shown picture taken at the end of a frame's scan.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/devices/oled/oled_fixture.h"

namespace {

using oled_test::OledFixture;
using vstm32::Picoseconds;

class FrameScanTest : public OledFixture {
  protected:
    FrameScanTest() {
        pins.listen(oled_test::kWiring.frame_sync,
                    [this](bool high) { (high ? rises : falls).push_back(clock.now()); });
    }
    std::vector<Picoseconds> rises, falls;
};

TEST_F(FrameScanTest, FrameSyncPulsesOnceAFrameAtTheRateTheSettingsGive) {
    light_up(); // 80 rows, clock 0x22, pre-charge 0x62
    advance(50 * vstm32::kPicosPerMilli);
    rises.clear();
    falls.clear();
    advance(vstm32::kPicosPerSecond);
    ASSERT_GE(rises.size(), 90u);
    ASSERT_LE(rises.size(), 110u) << "about 100 frames a second";
    Picoseconds period = rises[1] - rises[0];
    for (size_t i = 1; i < rises.size(); ++i)
        ASSERT_EQ(rises[i] - rises[i - 1], period);
    Picoseconds row = period / (80 + vdev::FrameScan::kRestRows);
    Picoseconds high = falls[0] > rises[0] ? falls[0] - rises[0] : falls[1] - rises[0];
    EXPECT_EQ(high, vdev::FrameScan::kRestRows * row) << "high while the panel rests";

    commands({0xA8, 159}); // twice the rows: half the rate
    advance(50 * vstm32::kPicosPerMilli);
    rises.clear();
    advance(vstm32::kPicosPerSecond);
    EXPECT_NEAR(double(rises.size()), 1e12 / double((160 + vdev::FrameScan::kRestRows) * row), 1.0);
}

TEST_F(FrameScanTest, OnlyAWriteIntoTheRowBeingScannedIsTorn) {
    light_up();
    advance(50 * vstm32::kPicosPerMilli);
    Picoseconds row = vdev::FrameScan::row_period(panel.registers());
    rises.clear();
    falls.clear();
    advance(30 * vstm32::kPicosPerMilli);
    ASSERT_GE(rises.size(), 2u);
    Picoseconds next_rise = rises.back() + (rises.back() - rises[rises.size() - 2]);

    clock.advance_to(next_rise + row); // resting: no row is scanned
    data(std::vector<uint8_t>(80 * 3));
    EXPECT_EQ(panel.torn_writes(), 0u);

    Picoseconds scan_start = next_rise + vdev::FrameScan::kRestRows * row;
    clock.advance_to(scan_start + 2 * row + row / 2); // the scan is on row 2
    commands({0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F});   // rows 0, 1, 2 once more
    data(std::vector<uint8_t>(80 * 3));
    EXPECT_EQ(panel.torn_writes(), 80u) << "the bytes of row 2";
}

TEST_F(FrameScanTest, TheShownPictureChangesAtTheEndOfAFrameOnlyWhenSomethingChanged) {
    std::vector<Picoseconds> shown;
    panel.on_picture = [&](const vdev::OledPicture&, Picoseconds at) { shown.push_back(at); };
    light_up();
    data({0xFF});
    EXPECT_TRUE(shown.empty()) << "not before the scan has shown it";
    rises.clear();
    advance(100 * vstm32::kPicosPerMilli);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_LT(shown[0], rises.front() + 1) << "at the end of the first frame";
    EXPECT_EQ(panel.shown().grey_at(0, 0), 15);
    EXPECT_EQ(panel.shown().grey_at(1, 0), 15);

    commands({0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F});
    data({0xFF}); // the same picture again
    advance(100 * vstm32::kPicosPerMilli);
    EXPECT_EQ(shown.size(), 1u);
    commands({0xAE});
    advance(100 * vstm32::kPicosPerMilli);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(panel.shown(), vdev::OledPicture{});
}

} // namespace

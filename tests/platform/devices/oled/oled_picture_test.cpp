// What the panel shows of its RAM: where each RAM byte lands under the remap, offset, start-line and
// multiplex settings, when it is dark, and how grey becomes light through the grey-scale table and the
// contrast.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/devices/oled/oled_fixture.h"

namespace {

using oled_test::OledFixture;
using vdev::OledPicture;

// RAM filled so that every byte names its row and column: grey (row + column) % 15 + 1 in the low pixel and
// its complement in the high pixel, so no pixel is black.
class PanelPicture : public OledFixture {
  protected:
    // Both greys stay within 1..15 and add up to 16. Row 2, column 3 gives low 6 and high 10, so
    // its byte is 0xA6.
    static uint8_t low(unsigned row, unsigned column) { return (row + column) % 15 + 1; }
    static uint8_t high(unsigned row, unsigned column) { return 16 - low(row, column); }
    // Takes a pixel index 0..159, two to a byte, with the even pixel in the low half. Row 2, pixel
    // 3 is the high half of column 1: 16 - 4 = 12.
    static uint8_t grey_of(unsigned row, unsigned pixel) {
        return pixel % 2 ? high(row, pixel / 2) : low(row, pixel / 2);
    }
    // Needs the write position at the start of the whole-frame window, as light_up leaves it. The
    // 160 * 80 = 12800 bytes fill that window exactly, and one more would be refused.
    void fill_ram() {
        std::vector<uint8_t> bytes;
        for (unsigned row = 0; row < 160; ++row)
            for (unsigned column = 0; column < 80; ++column)
                bytes.push_back(static_cast<uint8_t>(high(row, column) << 4 | low(row, column)));
        data(bytes);
    }
};

struct Mapping {
    const char* name;
    std::vector<uint8_t> commands; // after the upright settings
    // Panel (x, y) to RAM (pixel, row), or none where the panel stays dark.
    std::optional<std::pair<unsigned, unsigned>> (*source)(unsigned x, unsigned y);
};

const Mapping kMappings[] = {
    {"upright",
     {},
     [](unsigned x, unsigned y) {
         return std::optional(std::pair{x, y});
     }},
    {"segments in order: mirrored",
     {0xA0},
     [](unsigned x, unsigned y) {
         // The two pixels within a byte swap as well: x 0 shows pixel 159, the high half of column
         // 79.
         return std::optional(std::pair{159 - x, y});
     }},
    {"COM scan reversed: upside down",
     {0xC8},
     [](unsigned x, unsigned y) {
         return std::optional(std::pair{x, 79 - y});
     }},
    {"start line 10",
     {0xA2, 10},
     [](unsigned x, unsigned y) {
         // The start line moves the RAM row, not the limit of the scan: y 75 shows row 85 although
         // only 80 rows are scanned.
         return std::optional(std::pair{x, y + 10});
     }},
    {"offset 0: the upper half shows rows 40..79, the lower half is not scanned",
     {0xD3, 0},
     [](unsigned x, unsigned y) {
         // The upright offset of 120 makes line y show row (y + 40 + 120) % 160 = y. With offset 0
         // it is y + 40, which reaches the multiplex limit of 80 at y 40.
         return y < 40 ? std::optional(std::pair{x, y + 40}) : std::nullopt;
     }},
    {"multiplex 40: the lower half is not scanned",
     {0xA8, 39},
     [](unsigned x, unsigned y) {
         // The parameter is the ratio less one: 39 scans 40 rows, as 0x4F scans 80.
         return y < 40 ? std::optional(std::pair{x, y}) : std::nullopt;
     }},
};

TEST_F(PanelPicture, RamBytesLandWhereTheScanSettingsPutThem) {
    for (const Mapping& mapping : kMappings) {
        SCOPED_TRACE(mapping.name);
        light_up();
        fill_ram();
        // Sent after the fill, so the settings have to act on how RAM is read out and not on where
        // it was written.
        commands(mapping.commands);
        // No time passes after the fill: picture() follows RAM and settings at once, while shown()
        // waits for the end of a frame.
        OledPicture picture = panel.picture();
        for (unsigned y = 0; y < OledPicture::kHeight; ++y) {
            for (unsigned x = 0; x < OledPicture::kWidth; ++x) {
                auto source = mapping.source(x, y);
                uint8_t expected = source ? grey_of(source->second, source->first) : 0;
                // An assertion, so that a wrong mapping stops at its first pixel instead of
                // reporting thousands.
                ASSERT_EQ(picture.grey_at(x, y), expected) << "x " << x << " y " << y;
            }
        }
        // The power cycle brings back the reset values between mappings. The wait is needed
        // because commands are refused until the reset has ended.
        panel.set_logic_supply(false);
        panel.set_logic_supply(true);
        advance(vdev::Ssd1320::kResetTime);
    }
    // The streamed front() is evaluated only on failure, when there is an element to read.
    EXPECT_TRUE(refused.empty()) << refused.front();
}

TEST_F(PanelPicture, DarkUnlessRunningOnAndSupplied) {
    struct Case {
        const char* name;
        void (*set)(PanelPicture&);
    };
    const Case cases[] = {
        {"display off", [](PanelPicture& t) { t.commands({0xAE}); }},
        {"panel supply cut", [](PanelPicture& t) { t.panel_supply(false); }},
        {"logic supply cut", [](PanelPicture& t) { t.panel.set_logic_supply(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        light_up();
        fill_ram();
        // Proves the pixel is lit first; otherwise a panel that never came on would pass every
        // case.
        ASSERT_EQ(panel.picture().grey_at(0, 0), grey_of(0, 0));
        c.set(*this);
        EXPECT_EQ(panel.picture(), OledPicture{});
        // Undoes the third case. What the other two changed, light_up sets again on the next
        // round.
        panel.set_logic_supply(true);
        advance(vdev::Ssd1320::kResetTime);
    }
}

TEST_F(PanelPicture, EntireDisplayOnAndInverseOverrideTheRam) {
    light_up();
    fill_ram();
    // Grey 1 at the corner turns into 15 - 1 = 14.
    commands({0xA7});
    EXPECT_EQ(panel.picture().grey_at(0, 0), 15 - grey_of(0, 0));
    commands({0xA6, 0xA5});
    OledPicture all_on = panel.picture();
    for (uint8_t grey : all_on.grey)
        ASSERT_EQ(grey, 15);
    commands({0xA4});
    // The RAM has survived both overrides. grey_at takes x before y, grey_of the row before the
    // pixel, hence the swapped arguments.
    EXPECT_EQ(panel.picture().grey_at(3, 2), grey_of(2, 3));
}

// One RAM row holding grey 0..15 twice over, read back as light along the panel's top row.
class PanelLight : public OledFixture {
  protected:
    std::vector<uint8_t> light_of_each_grey() {
        // The low half comes first, so 0x10 gives greys 0 and 1. A later call writes on from
        // column 8, as no window command comes between, and pixels 0..15 keep the greys of the
        // first call.
        data({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE});
        OledPicture picture = panel.picture();
        std::vector<uint8_t> light;
        for (unsigned grey = 0; grey < 16; ++grey) {
            EXPECT_EQ(picture.grey_at(grey, 0), grey);
            light.push_back(picture.light_at(grey, 0));
        }
        return light;
    }
};

TEST_F(PanelLight, GreyBecomesLightThroughTheTableAndTheContrast) {
    light_up();
    // Fifteen levels for greys 1 to 15; grey 0 has no entry. They rise strictly, so the light must
    // too.
    commands({0xBE, 2, 4, 7, 10, 14, 18, 22, 27, 31, 36, 41, 47, 52, 58, 63});
    std::vector<uint8_t> full = light_of_each_grey();
    EXPECT_EQ(full[0], 0) << "grey 0 emits nothing";
    EXPECT_EQ(full[15], 255) << "the top level at full contrast";
    for (unsigned grey = 1; grey < 16; ++grey)
        EXPECT_GT(full[grey], full[grey - 1]) << grey;

    commands({0x81, 25});
    std::vector<uint8_t> dim = light_of_each_grey();
    for (unsigned grey = 1; grey < 16; ++grey)
        EXPECT_LT(dim[grey], full[grey]) << grey;
    EXPECT_GT(dim[15], 0);

    // The contrast goes back to 255 along with the new table, since 25 would still be in force.
    commands({0x81, 0xFF, 0xBE, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63});
    std::vector<uint8_t> flat = light_of_each_grey();
    for (unsigned grey = 1; grey < 16; ++grey)
        EXPECT_EQ(flat[grey], 255) << "every grey at the table's level";
}

} // namespace

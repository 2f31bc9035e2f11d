// The controller's side of the bus: what it refuses (and that a refused byte changes nothing), the write
// window in both addressing modes, and what power and its reset bring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/devices/oled/oled_fixture.h"

namespace {

using oled_test::OledFixture;

class Ssd1320Bus : public OledFixture {};

// Each case starts from a fresh reset, brings the panel to the state it needs, and then compares
// registers and RAM from before and after the refused act.
TEST_F(Ssd1320Bus, RefusesWhatTheControllerWouldNotTake) {
    using Act = void (*)(Ssd1320Bus&);
    struct Case {
        const char* name;
        Act prepare; // taken without complaint
        Act refused; // refused, changing nothing
        const char* refusal;
    };
    Act nothing = [](Ssd1320Bus&) {};
    const Case cases[] = {
        {"a command before the reset has ended",
         [](Ssd1320Bus& t) {
             t.panel.set_logic_supply(false);
             t.panel.set_logic_supply(true);
             // One picosecond short of the end of the reset.
             t.advance(vdev::Ssd1320::kResetTime - 1);
         },
         [](Ssd1320Bus& t) { t.commands({0xA1}); }, "before the reset has ended"},
        {"a byte while the logic supply is off", [](Ssd1320Bus& t) { t.panel.set_logic_supply(false); },
         [](Ssd1320Bus& t) { t.commands({0xA1}); }, "logic supply is off"},
        {"an unknown command", nothing, [](Ssd1320Bus& t) { t.commands({0x5C}); }, "unknown command 0x5C"},
        {"data while a command waits for its parameters",
         [](Ssd1320Bus& t) {
             // The column window takes a start and an end. With only the start sent, the command
             // is still open when the data byte comes.
             t.commands({0x21, 0x00});
         },
         [](Ssd1320Bus& t) { t.data({0x12}); }, "column window command waits"},
        {"data past the end of the window",
         [](Ssd1320Bus& t) {
             // Two columns by one row hold two bytes. The third is refused instead of wrapping
             // round to the start of the window.
             t.commands({0x21, 0x00, 0x01, 0x22, 0x00, 0x00});
             t.data({0x11, 0x22});
         },
         [](Ssd1320Bus& t) { t.data({0x33}); }, "past the end of the write window"},
        {"a column window beyond the RAM", nothing,
         [](Ssd1320Bus& t) {
             // 0x50 is column 80, one past the last.
             t.commands({0x21, 0x00, 0x50});
         },
         "outside 0..79"},
        {"a row window that ends before it starts", nothing,
         [](Ssd1320Bus& t) {
             // Rows 16 and 15 both exist; it is their order that is refused.
             t.commands({0x22, 0x10, 0x0F});
         },
         "outside 0..159"},
        {"a multiplex ratio below 16", nothing,
         [](Ssd1320Bus& t) {
             // 0x0E asks for 14 + 1 = 15 rows, one below the smallest ratio.
             t.commands({0xA8, 0x0E});
         },
         "outside 16..160"},
        {"display on without the panel supply", nothing, [](Ssd1320Bus& t) { t.commands({0xAF}); },
         "panel supply is off"},
    };
    // Nothing here raises the panel supply, which the last case depends on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.set_logic_supply(false);
        panel.set_logic_supply(true);
        advance(vdev::Ssd1320::kResetTime);
        // Drops the previous case's refusal, so that the checks below see this case alone.
        refused.clear();
        c.prepare(*this);
        ASSERT_TRUE(refused.empty()) << refused.front();
        vdev::Ssd1320Registers before = panel.registers();
        std::vector<uint8_t> ram_before = panel.ram();
        c.refused(*this);
        // Exactly one: a command with several bytes is judged as a whole, not once per byte. The
        // assertion also guards the index below.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused[0].find(c.refusal), std::string::npos) << refused[0];
        EXPECT_TRUE(panel.registers() == before);
        EXPECT_TRUE(panel.ram() == ram_before);
    }
    // The panel's own list lives through the power cycles and gathers one refusal per case.
    EXPECT_EQ(panel.refusals().size(), std::size(cases));
}

TEST_F(Ssd1320Bus, ChipSelectHighLeavesTheControllerDeaf) {
    pins.set_device_drive(oled_test::kWiring.data_command, vstm32::Drive::Low);
    // With chip select low, 0x5C would be refused and 0xA1 would set the segment remap, so each
    // byte would leave its own trace.
    panel.receive(0x5C, true);
    panel.receive(0xA1, true);
    EXPECT_TRUE(refused.empty());
    EXPECT_FALSE(panel.registers().segment_remap);
}

TEST_F(Ssd1320Bus, DataFillsTheWindowRowByRowOrColumnByColumn) {
    // A 2-column by 3-row window at column 10, row 20.
    commands({0x21, 10, 11, 0x22, 20, 22});
    data({1, 2, 3, 4, 5, 6});
    // RAM holds 80 bytes a row: column 11 of row 21 is at 21 * 80 + 11 = 1691.
    auto at = [this](unsigned column, unsigned row) { return panel.ram()[row * 80 + column]; };
    EXPECT_EQ((std::vector<uint8_t>{at(10, 20), at(11, 20), at(10, 21), at(11, 21), at(10, 22), at(11, 22)}),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Switches to column by column and sends the window again, which takes the write position back
    // to its start. The second byte now lands in row 21 of column 10, where the third went before.
    commands({0x20, 0x01, 0x21, 10, 11, 0x22, 20, 22});
    data({7, 8, 9, 10, 11, 12});
    EXPECT_EQ((std::vector<uint8_t>{at(10, 20), at(10, 21), at(10, 22), at(11, 20), at(11, 21), at(11, 22)}),
              (std::vector<uint8_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(panel.data_bytes(), 12u);
}

TEST_F(Ssd1320Bus, PowerBringsResetValuesAndUnclearedRam) {
    // Moves the remap and the contrast off their reset values, so that the checks below can tell a
    // reset from no change.
    commands({0xA1, 0x81, 0x10, 0x21, 0, 0});
    data({0});
    panel.set_logic_supply(false);
    panel.set_logic_supply(true);
    // Read without waiting for the reset time: the reset values are there as soon as the supply
    // returns.
    EXPECT_FALSE(panel.registers().segment_remap);
    EXPECT_EQ(panel.registers().contrast, 0x7F);
    // Fewer than 128 of the 12800 bytes may be zero. Some are allowed, as uncleared RAM can hold
    // zeros by chance.
    size_t zeros = std::count(panel.ram().begin(), panel.ram().end(), 0);
    EXPECT_LT(zeros, panel.ram().size() / 100) << "RAM is not cleared by power";
}

} // namespace

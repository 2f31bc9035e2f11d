// The co-processor reset timeline on the pin nets, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stm32u5/gpio/pin_nets.h"
#include "targets/board/power_917/power_917.h"
#include "tests/support/virtual_board.h"

namespace {

// The tests call the co-processor reset on a kernel task and judge it by the level changes seen on
// two pins. record() listens to both pins on a fresh board, makes the call and notes when it
// returned and whether the pins were let go. Each test then picks edges out of that list with
// find() and measures the time between them in milliseconds.
struct Change {
    std::string pin;
    bool level;
    vstm32::Picoseconds at;
};

struct Timeline {
    std::vector<Change> changes;
    vstm32::Picoseconds released = 0; // the call returned with both pins back at high impedance
    bool released_to_analog = false;
};

Timeline record(bool to_dfu) {
    vtest::VirtualBoard board;
    Timeline timeline;
    std::vector<Change>& changes = timeline.changes;
    const vstm32::PinId rst{0, 4}, swo{2, 7};
    // Both listeners append to one list, so it holds the changes of the two pins in the order they
    // happened.
    for (vstm32::PinId pin : {rst, swo})
        board.pins().listen(pin, [&, pin](bool level) {
            changes.push_back({pin.text(), level, board.now()});
        });
    auto result = board.run_kernel_test([&] {
        mavo_hal_power_reset_917(to_dfu);
        timeline.released = board.now();
        timeline.released_to_analog = board.pins().chip_drive(swo) == vstm32::Drive::None &&
                                      board.pins().chip_drive(rst) == vstm32::Drive::None;
    });
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    return timeline;
}

// Returns the first match, as a pointer into the caller's vector, or null if the pin never changed
// to that level.
const Change* find(const std::vector<Change>& changes, const std::string& pin, bool level) {
    for (const Change& c : changes)
        if (c.pin == pin && c.level == level)
            return &c;
    return nullptr;
}

TEST(Power917, BootloaderResetHoldsBootSelectLowFor170Ms) {
    Timeline timeline = record(true);
    const auto& changes = timeline.changes;
    const Change* rst_low = find(changes, "PA4", false);
    const Change* swo_low = find(changes, "PC7", false);
    ASSERT_NE(rst_low, nullptr);
    ASSERT_NE(swo_low, nullptr);
    EXPECT_LE(swo_low->at, rst_low->at) << "boot-select is low before reset is asserted";
    const Change* rst_high = nullptr;
    // There is no break, so the last rise after reset went low is kept and an extra pulse would
    // lengthen the measured time.
    for (const Change& c : changes)
        if (c.pin == "PA4" && c.level && c.at > rst_low->at)
            rst_high = &c;
    ASSERT_NE(rst_high, nullptr);
    double reset_ms = static_cast<double>(rst_high->at - rst_low->at) / vstm32::kPicosPerMilli;
    EXPECT_GE(reset_ms, 20.0);
    EXPECT_LT(reset_ms, 22.0);
    // Boot-select is driven low until both pins return to high impedance at the end of the call.
    EXPECT_TRUE(timeline.released_to_analog);
    // The hold is counted from the fall of reset, so its 170 ms include the 20 ms of reset.
    double hold_ms = static_cast<double>(timeline.released - rst_low->at) / vstm32::kPicosPerMilli;
    EXPECT_GE(hold_ms, 170.0);
    EXPECT_LT(hold_ms, 173.0);
}

TEST(Power917, FirmwareResetLeavesBootSelectHigh) {
    Timeline timeline = record(false);
    const auto& changes = timeline.changes;
    EXPECT_EQ(find(changes, "PC7", false), nullptr);
    EXPECT_NE(find(changes, "PA4", false), nullptr);
    EXPECT_TRUE(timeline.released_to_analog);
}

} // namespace

// The power service in the booted image: charger start-up, battery presence, and the USB PD contract with a
// source on the port (5 V first, then 9 V), as the log and the source model saw them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/charger/charger.h"
#include "platform/devices/pd_source/pd_source.h"
#include "tests/support/virtual_board.h"

namespace {

using vstm32::RunEnd;

// Boots for `seconds`, once more after the first boot's option byte reload.
vstm32::RunResult boot(vtest::VirtualBoard& board, double seconds) {
    auto result = board.boot_for(seconds);
    if (result.end == RunEnd::Reset) {
        board.reset_for_reboot();
        result = board.boot_for(seconds);
    }
    return result;
}

// The first line missing, in order; empty when all are there.
std::string missing_in_order(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = log.find(line, at);
        if (at == std::string::npos)
            return line;
    }
    return {};
}

// A charger read that is not acknowledged, once the service runs, is no reason to stop the device.
TEST(PowerServiceTest, AChargerReadThatFailsOnceIsTriedAgainAtTheNextTick) {
    vtest::VirtualBoard board;
    board.machine().clock().schedule_at(3 * vstm32::kPicosPerSecond,
                                        [&] { board.charger().failing_reads = 1; });
    auto result = boot(board, 4);
    ASSERT_EQ(result.end, RunEnd::TimeLimit) << result.detail << "\n" << board.log();
    EXPECT_EQ(board.charger().failing_reads, 0u);
    EXPECT_EQ(board.log().find("mavo_check failed"), std::string::npos) << board.log();
}

TEST(PowerServiceTest, StartsTheChargerAndNegotiatesNineVolts) {
    vtest::VirtualBoard board;
    board.use_pd_source(*vdev::source_profile("5-9-15v"));
    board.pd_source().plug();
    auto result = boot(board, 4);
    ASSERT_EQ(result.end, RunEnd::TimeLimit) << result.detail;
    EXPECT_EQ(
        missing_in_order(board.log(), {"[Power] \x1b[0mConfiguring interrupt source",
                                       "[Power] \x1b[0mInitializing charger", "ret: 1 pn: 3 rev: 1",
                                       "[Power] \x1b[0mCharger is ready", "[Power] \x1b[0mBattery is present",
                                       "[Power] \x1b[0mRunning event loop", "Initializing USB PD",
                                       "USB PD Mode: 5.000V 3.000A", "PD Capabilities: 3 (default 3.000A)",
                                       "[1] fixed 5.000V 3.000A", "[2] fixed 9.000V 3.000A",
                                       "[3] fixed 15.000V 3.000A", "USB PD Mode: 9.000V 3.000A"}),
        "")
        << board.log();
    ASSERT_TRUE(board.pd_source().contract());
    EXPECT_EQ(board.pd_source().contract()->mv, 9000u);
    EXPECT_EQ(board.pd_source().contract()->position, 2u);
    EXPECT_TRUE(board.pd_source().errors.empty()) << board.pd_source().errors.front();
    // The input current limit follows the contract: 3000 mA in 10 mA steps.
    EXPECT_EQ(board.charger().peek(0x06) << 8 | board.charger().peek(0x07), 300);
}

TEST(PowerServiceTest, GoodCrcEchoesEveryMessageIdOfTheSource) {
    vtest::VirtualBoard board;
    board.use_pd_source(*vdev::source_profile("5-9-15v"));
    board.pd_source().plug();
    ASSERT_EQ(boot(board, 4).end, RunEnd::TimeLimit);
    int last_source_id = -1;
    unsigned acknowledged = 0;
    for (const auto& exchange : board.pd_source().exchanges()) {
        const auto& bytes = exchange.frame.bytes;
        if (bytes.size() < 2)
            continue;
        unsigned header = bytes[0] | bytes[1] << 8;
        unsigned type = header & 0x1F, objects = (header >> 12) & 7, id = (header >> 9) & 7;
        if (exchange.from_source && !(type == 1 && objects == 0)) {
            last_source_id = static_cast<int>(id);
        } else if (!exchange.from_source && type == 1 && objects == 0 && last_source_id >= 0) {
            EXPECT_EQ(id, static_cast<unsigned>(last_source_id));
            ++acknowledged;
        }
    }
    EXPECT_GE(acknowledged, 4u) << "capabilities, Accept and PS_RDY twice";
}

TEST(PowerServiceTest, WithoutBatteryTheServiceSaysSoAndRuns) {
    vtest::VirtualBoard board;
    board.charger().set_vbus_mv(5000); // first: without a battery the board lives on its input
    board.charger().set_battery_present(false);
    auto result = boot(board, 3);
    ASSERT_EQ(result.end, RunEnd::TimeLimit) << result.detail;
    EXPECT_EQ(missing_in_order(board.log(),
                               {"[Power] \x1b[0mCharger is ready", "[Power] \x1b[0mBattery is not present",
                                "[Power] \x1b[0mRunning event loop"}),
              "")
        << board.log();
    EXPECT_EQ(board.log().find("Battery is present"), std::string::npos);
}

} // namespace

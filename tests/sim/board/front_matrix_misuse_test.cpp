// The board's LED matrix: protocol misuse ends a strict run naming it, and is a remark otherwise; the power
// line follows the image's open-drain drive and a pull from outside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/gpio.h"
#include "sim/front_matrix/front_matrix.h"
#include "tests/support/virtual_board.h"

namespace {

using namespace vstm32;

TEST(BoardFrontMatrix, MisuseEndsAStrictRunAndIsARemarkOtherwise) {
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "not strict");
        vsim::BoardOptions options;
        options.strict = strict;
        vtest::VirtualBoard board(options);
        std::vector<std::string> remarks;
        board.on_report = [&](const std::string& line) { remarks.push_back(line); };
        const uint8_t bytes[] = {0x00, 0x00, 0x00, 0x01};
        RunResult result = board.machine().run(
            [&] {
                board.front_matrix().matrix().port_data(bytes, 2); // the matrix has no power yet
                Machine::instance().end_run(RunCause::Finished);
            },
            kPicosPerSecond);
        if (strict) {
            EXPECT_EQ(result.cause, RunCause::Strict);
            EXPECT_NE(result.detail.find("unpowered"), std::string::npos) << result.detail;
        } else {
            EXPECT_EQ(result.end, RunEnd::Finished);
            ASSERT_EQ(remarks.size(), 1u);
            EXPECT_NE(remarks[0].find("unpowered"), std::string::npos) << remarks[0];
        }
    }
}

TEST(BoardFrontMatrix, PowerFollowsTheOpenDrainLineAndAPullFromOutside) {
    vtest::VirtualBoard board;
    vdev::LedMatrix& matrix = board.front_matrix().matrix();
    std::vector<bool> seen;
    RunResult result = board.machine().run(
        [&] {
            // PB12: open-drain output with pull-up, released.
            uint32_t port_b = regs::gpio::port(1);
            bus_write32(port_b + regs::gpio::kOtyper, 1u << 12);
            bus_write32(port_b + regs::gpio::kPupdr, regs::gpio::kPullUp << 24);
            bus_write32(port_b + regs::gpio::kBsrr, 1u << 12);
            bus_write32(port_b + regs::gpio::kModer, (bus_read32(port_b + regs::gpio::kModer) & ~(3u << 24)) |
                                                         (regs::gpio::kModeOutput << 24));
            seen.push_back(matrix.powered());
            matrix.pull_power_low(true); // someone else cuts it: the image reads the line low
            seen.push_back(matrix.powered());
            seen.push_back(bus_read32(port_b + regs::gpio::kIdr) & (1u << 12));
            matrix.pull_power_low(false);
            seen.push_back(matrix.powered());
            bus_write32(port_b + regs::gpio::kBsrr, 1u << (12 + 16)); // the image drives it low
            seen.push_back(matrix.powered());
            Machine::instance().end_run(RunCause::Finished);
        },
        kPicosPerSecond);
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail;
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false, true, false}));
}

} // namespace

// Every remark of the board's models, whatever model makes it: kept in order and reported, and in strict
// mode the end of the run, naming it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "tests/support/virtual_board.h"

namespace {

using namespace vstm32;

// One way to provoke a model. The make member is a plain function pointer, so the lambdas in the
// table can't capture and get the board as their argument.
struct RemarkCase {
    const char* name;
    void (*make)(vtest::VirtualBoard& board); // runs on the board, making one remark
    // A fragment to search for, not the whole remark.
    const char* text;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const RemarkCase& c, std::ostream* os) {
    *os << c.name;
}

const RemarkCase kRemarks[] = {
    {"amplifier_line",
     [](vtest::VirtualBoard& board) {
         // Port 7 counted from A = 0 is H, so {7, 3} is the PH3 of the expected text.
         board.pins().set_chip_drive({7, 3}, Drive::High);
     },
     "amplifier enable (PH3) went high"},
    {"flash_key",
     [](vtest::VirtualBoard&) { bus_write32(FlashController::kBase + FlashController::Nskeyr, 1); },
     "wrong unlock key"},
    {"unmodelled_register", [](vtest::VirtualBoard&) { bus_read32(0x50000000); }, "unmodelled register"},
};

class BoardRemarkTest : public testing::TestWithParam<std::tuple<RemarkCase, bool>> {};

TEST_P(BoardRemarkTest, IsKeptReportedAndEndsAStrictRun) {
    const auto& [remark, strict] = GetParam();
    vsim::BoardOptions options;
    options.strict = strict;
    vtest::VirtualBoard board(options);
    std::vector<std::string> reported;
    board.on_report = [&](const std::string& line) { reported.push_back(line); };
    RunResult result = board.machine().run(
        [&] {
            remark.make(board);
            // Reached only in lenient mode: a strict run has already ended inside make, with
            // Strict as its cause.
            Machine::instance().end_run(RunCause::Finished);
        },
        kPicosPerSecond);
    if (strict) {
        EXPECT_EQ(result.cause, RunCause::Strict);
        EXPECT_NE(result.detail.find(remark.text), std::string::npos) << result.detail;
    } else {
        EXPECT_EQ(result.end, RunEnd::Finished) << result.detail;
        // An assertion that stops the test, because the next line reads element 0.
        ASSERT_EQ(board.remarks().size(), 1u);
        EXPECT_NE(board.remarks()[0].find(remark.text), std::string::npos) << board.remarks()[0];
        // The callback must have received the same lines in the same order as the board kept.
        EXPECT_EQ(reported, board.remarks());
    }
}

// Three remarks times two modes give six tests; a new row in kRemarks is run in both modes without
// further changes.
INSTANTIATE_TEST_SUITE_P(Models, BoardRemarkTest,
                         testing::Combine(testing::ValuesIn(kRemarks), testing::Bool()),
                         [](const auto& info) {
                             // Yields names such as flash_key_strict. gtest needs them unique and
                             // free of spaces and hyphens, which limits what a case may be called.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_strict" : "_lenient");
                         });

} // namespace

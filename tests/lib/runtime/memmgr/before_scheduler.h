#pragma once
// Runs test code on a fresh board's main context before any scheduler exists, as the runtime's start-up does,
// and tells a body that finished from a fatal stop (the crash path resets or halts the board).

#include <gtest/gtest.h>

#include <functional>

#include "platform/stm32u5/core/machine.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace heap_test {

inline vstm32::RunResult run_before_scheduler(vtest::VirtualBoard& board, const std::function<void()>& body) {
    return board.machine().run(
        [&] {
            body();
            vstm32::Machine::instance().end_run(vstm32::RunCause::Finished);
        },
        board.now() + vstm32::kPicosPerSecond);
}

inline void run(const std::function<void()>& body) {
    vtest::VirtualBoard board;
    vstm32::RunResult result = run_before_scheduler(board, body);
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished)
        << vstm32::run_end_name(result.end) << ": " << result.detail;
}

inline void expect_fatal(const std::function<void()>& body) {
    vtest::VirtualBoard board;
    bool returned = false;
    vstm32::RunResult result = run_before_scheduler(board, [&] {
        body();
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_TRUE(vtest::crashed(result));
}

} // namespace heap_test

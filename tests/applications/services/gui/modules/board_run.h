#pragma once
// Widget test bodies run on a kernel task of a fresh virtual board: the widgets are system code and stop
// through the crash path on misuse.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace vtest {

// The body finishes.
inline void run_on_board(const std::function<void()>& body) {
    VirtualBoard board;
    vstm32::RunResult result = board.run_kernel_test(body, 60);
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished)
        << vstm32::run_end_name(result.end) << ": " << result.detail;
}

// The body stops at the check written as `code` in `file`, never reaching its end.
inline testing::AssertionResult stops_at(const std::function<void()>& body, const std::string& file,
                                         const std::string& code) {
    VirtualBoard board;
    bool returned = false;
    vstm32::RunResult result = board.run_kernel_test(
        [&] {
            body();
            returned = true;
        },
        60);
    if (returned) {
        return testing::AssertionFailure() << "the body ran to its end";
    }
    return crashed_at(result, file, code);
}

} // namespace vtest

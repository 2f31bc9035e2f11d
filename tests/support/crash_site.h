#pragma once
// Tests that mean one check: the run ended in the crash path, called from the line that holds the check.

#include <gtest/gtest.h>

#include <string>

#include "platform/stm32u5/core/machine.h"

namespace vtest {

// The one line of `file` (from the top of the source tree) that holds `code` written as code, not quoted; 0
// when there is not exactly one.
unsigned line_of(const std::string& file, const std::string& code);

// Passes when the run ended in the crash path, wherever it was called from.
testing::AssertionResult crashed(const vstm32::RunResult& result);
// Passes when the run crashed at the one line of `file` (from the top of the source tree) that holds `code`,
// written as code (not quoted), such as "mavo_check(page < ": the test names the check, not its line
// number.
testing::AssertionResult crashed_at(const vstm32::RunResult& result, const std::string& file,
                                    const std::string& code);
// For a check whose text is not unique in its file: the run crashed in `function` of `file`.
testing::AssertionResult crashed_in(const vstm32::RunResult& result, const std::string& file,
                                    const std::string& function);

} // namespace vtest

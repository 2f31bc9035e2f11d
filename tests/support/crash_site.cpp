/*
 * Finds a check by its source text and compares that place with where a run crashed. lines_holding
 * scans the source file for the text, and crash_code resolves the run to a code location or fills
 * in the reason there is none. crashed_at needs both halves, crashed_in only the location, and
 * crashed only that a crash took place. The failure message is built up in one AssertionFailure
 * that is handed back as it stands.
 */
#include "tests/support/crash_site.h"

#include <fstream>
#include <optional>
#include <vector>

#include "sim/board/crash_location.h"

namespace vtest {
namespace {

// Written as code, not quoted: a test that names a check of its own file holds the text twice.
bool holds_as_code(const std::string& text, const std::string& code) {
    // A quoted hit does not end the search, since the same line may hold the text again as code.
    // Only the character just before the hit is looked at.
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) {
        if (at == 0 || text[at - 1] != '"')
            return true;
    }
    return false;
}

std::vector<unsigned> lines_holding(const std::string& file, const std::string& code) {
    // A file that cannot be opened gives no lines, so line_of answers 0 and crashed_at reports "0
    // lines".
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/" + file);
    std::vector<unsigned> found;
    std::string text;
    // Counted from 1, because the result is compared with the line number of the crash location.
    for (unsigned line = 1; std::getline(in, text); ++line) {
        if (holds_as_code(text, code))
            found.push_back(line);
    }
    return found;
}

// The place of the crash, or why there is none to compare.
std::optional<vsim::CodeLocation> crash_code(const vstm32::RunResult& result,
                                             testing::AssertionResult& failure) {
    std::optional<vsim::CrashLocation> crash = vsim::crash_location(result);
    if (!crash) {
        failure << "the run did not crash (" << vstm32::run_end_name(result.end) << ": " << result.detail
                << ")";
        return std::nullopt;
    }
    // A crash without a code location also returns empty, with its description in `failure`;
    // callers return that message unchanged.
    if (!crash->code)
        failure << "crashed at " << vsim::describe(*crash);
    return crash->code;
}

} // namespace

testing::AssertionResult crashed(const vstm32::RunResult& result) {
    testing::AssertionResult failure = testing::AssertionFailure();
    if (!vsim::crash_location(result))
        return failure << "the run did not crash (" << vstm32::run_end_name(result.end) << ": "
                       << result.detail << ")";
    return testing::AssertionSuccess();
}

unsigned line_of(const std::string& file, const std::string& code) {
    std::vector<unsigned> lines = lines_holding(file, code);
    return lines.size() == 1 ? lines[0] : 0;
}

testing::AssertionResult crashed_at(const vstm32::RunResult& result, const std::string& file,
                                    const std::string& code) {
    // Checked before the run is looked at: text that is missing or repeated fails the test even
    // when the run crashed in the right place.
    std::vector<unsigned> lines = lines_holding(file, code);
    if (lines.size() != 1)
        return testing::AssertionFailure()
               << file << " holds '" << code << "' on " << lines.size() << " lines, not one";
    testing::AssertionResult failure = testing::AssertionFailure();
    std::optional<vsim::CodeLocation> at = crash_code(result, failure);
    if (!at)
        return failure;
    // The file names are compared as plain strings, so `file` must be spelled just as the crash
    // location spells it.
    if (at->file != file || at->line != lines[0])
        return failure << "crashed in " << at->function << " at " << at->file << ":" << at->line
                       << ", not at " << file << ":" << lines[0] << " ('" << code << "')";
    return testing::AssertionSuccess();
}

testing::AssertionResult crashed_in(const vstm32::RunResult& result, const std::string& file,
                                    const std::string& function) {
    testing::AssertionResult failure = testing::AssertionFailure();
    std::optional<vsim::CodeLocation> at = crash_code(result, failure);
    if (!at)
        return failure;
    if (at->file != file || at->function != function)
        return failure << "crashed in " << at->function << " at " << at->file << ":" << at->line
                       << ", not in " << function << " of " << file;
    return testing::AssertionSuccess();
}

} // namespace vtest

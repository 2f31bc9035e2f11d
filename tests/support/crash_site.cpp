#include "tests/support/crash_site.h"

#include <fstream>
#include <vector>

#include "sim/board/crash_location.h"

namespace vtest {
namespace {

// Written as code, not quoted: a test that names a check of its own file holds the text twice.
bool holds_as_code(const std::string& text, const std::string& code) {
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) {
        if (at == 0 || text[at - 1] != '"')
            return true;
    }
    return false;
}

std::vector<unsigned> lines_holding(const std::string& file, const std::string& code) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/" + file);
    std::vector<unsigned> found;
    std::string text;
    for (unsigned line = 1; std::getline(in, text); ++line) {
        if (holds_as_code(text, code))
            found.push_back(line);
    }
    return found;
}

} // namespace

testing::AssertionResult crashed_at(const vstm32::RunResult& result, const std::string& file,
                                    const std::string& code) {
    std::vector<unsigned> lines = lines_holding(file, code);
    if (lines.size() != 1)
        return testing::AssertionFailure()
               << file << " holds '" << code << "' on " << lines.size() << " lines, not one";
    std::optional<vsim::CrashLocation> crash = vsim::crash_location(result);
    if (!crash)
        return testing::AssertionFailure() << "the run did not crash (" << vstm32::run_end_name(result.end)
                                           << ": " << result.detail << ")";
    const std::optional<vsim::CodeLocation>& at = crash->code;
    if (!at || at->file != file || at->line != lines[0])
        return testing::AssertionFailure() << "crashed in " << vsim::describe(*crash) << ", not at " << file
                                           << ":" << lines[0] << " ('" << code << "')";
    return testing::AssertionSuccess();
}

} // namespace vtest

#pragma once
// Checks what a cut run and the rerun after it left against the expected outcome.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/vantrel_sweep/expected_outcome.h"
#include "tools/vantrel_sweep/sim_process.h"

namespace vsweep {

// A run of the simulator and the folder its --coproc-out wrote.
struct RunRecord {
    SimReport report;
    std::filesystem::path coprocessor_dir;
};

struct OutcomeCheck {
    std::vector<std::string> problems; // empty: the update recovered
    uint64_t leaked_clusters = 0;
};

// `runs` in the order they ran on the card and flash; the last one must have finished the update.
OutcomeCheck check_outcome(const ExpectedOutcome& expected, const std::vector<RunRecord>& runs,
                           const std::filesystem::path& card, const std::filesystem::path& flash);

} // namespace vsweep

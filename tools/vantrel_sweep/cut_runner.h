#pragma once
// One cut of the sweep: the card and flash as the sweep started them, the run cut, the run after it, and the
// check of what they left.

#include <cstdint>
#include <filesystem>

#include "tools/vantrel_sweep/expected_outcome.h"
#include "tools/vantrel_sweep/sweep_report.h"

namespace vsweep {

struct CutSetting {
    std::filesystem::path sim;
    std::filesystem::path card;  // the card before the update
    std::filesystem::path flash; // the flash before the update; empty: erased
    uint64_t seed = 1;
    double until_seconds = 600; // a run that has not ended by then hangs
};

// The uncut run, in dir: it counts what the cuts are made at, and its outcome is checked as theirs are.
CutResult run_uncut(const CutSetting& setting, const ExpectedOutcome& expected,
                    const std::filesystem::path& dir, RunCounts& counts);
// The cut, then the rerun, in dir; a CRC error has no rerun: the update must finish in the run it hit.
CutResult run_cut(const CutSetting& setting, const ExpectedOutcome& expected, const Cut& cut,
                  const std::filesystem::path& dir);

} // namespace vsweep

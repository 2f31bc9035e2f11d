#pragma once
// Command line of vantrel-sweep.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/vantrel_sweep/sweep_plan.h"

namespace vsweep {

struct SweepOptions {
    std::filesystem::path package;
    std::filesystem::path card;
    std::filesystem::path flash; // the flash the board starts with; empty: erased
    PlanOptions plan;
    unsigned jobs = 0;              // 0: one per core
    std::filesystem::path work_dir; // empty: a scratch folder, kept only when a cut failed
    std::filesystem::path json_file;
    std::filesystem::path sim; // empty: the vantrel-sim beside this program
    uint64_t seed = 1;
};

struct ParsedSweepOptions {
    std::optional<SweepOptions> options; // empty: print `message` and exit with `exit_code`
    std::string message;
    int exit_code = 0;
};

ParsedSweepOptions parse_sweep_options(const std::vector<std::string>& arguments);

} // namespace vsweep

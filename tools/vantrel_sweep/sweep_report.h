#pragma once
// The sweep's findings: one table row per cut on stdout, and a JSON summary.

#include <ostream>
#include <string>
#include <vector>

#include "tools/vantrel_sweep/outcome_check.h"
#include "tools/vantrel_sweep/sweep_plan.h"

namespace vsweep {

struct CutResult {
    Cut cut;
    std::string cut_outcome; // how the cut run ended, "power off (...)" when the cut came
    bool cut_reached = false;
    std::string rerun_outcome;
    OutcomeCheck check;
};

void write_table_heading(std::ostream& out);
void write_table_row(std::ostream& out, const CutResult& result);
// "N cuts: R recovered, F failed" with the leaked clusters of all.
std::string summary_line(const std::vector<CutResult>& results);
std::string summary_json(const std::vector<CutResult>& results, const std::string& shard);

} // namespace vsweep

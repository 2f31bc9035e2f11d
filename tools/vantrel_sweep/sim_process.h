#pragma once
// vantrel-sim as a child process, and the report it writes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vsweep {

struct ReportedImage {
    std::string type; // "radio" or "firmware"
    std::string slot;
    bool installed = false;
};

struct SimReport {
    int exit_status = -1;
    std::string outcome;
    std::string cause;
    uint64_t card_blocks_written = 0;
    uint64_t card_block_transfers = 0;
    uint64_t flash_operations = 0;
    double virtual_seconds = 0;
    std::vector<ReportedImage> images;
};

// Runs the simulator with `arguments` and --report, its output into `name`.out and `name`.err in dir.
// A run that wrote no readable report has exit_status -1 and the reason as its outcome.
SimReport run_sim(const std::filesystem::path& sim, const std::vector<std::string>& arguments,
                  const std::filesystem::path& dir, const std::string& name);

// Copies a card image, leaving its holes as holes.
void copy_sparse(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vsweep

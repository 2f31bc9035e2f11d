#pragma once
// Command line of vantrel-sim.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vsim {

struct SimOptions {
    std::string flash_file;
    double until_seconds = 0; // 0: no limit
    uint64_t seed = 1;
    bool realtime = false;
    bool debugger = false;
    bool nvm_debug = false;
    bool strict = false;
};

struct ParsedOptions {
    std::optional<SimOptions> options; // empty: print `message` and exit with `exit_code`
    std::string message;
    int exit_code = 0;
};

ParsedOptions parse_sim_options(const std::vector<std::string>& arguments);
extern const char* const kSimHelp;

} // namespace vsim

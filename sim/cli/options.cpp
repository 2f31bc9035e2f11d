#include "sim/cli/options.h"

#include <charconv>
#include <cstdlib>

namespace vsim {

const char* const kSimHelp =
    "usage: vantrel-sim [options]\n"
    "Boots the updater image on the virtual board and runs it in virtual time. The device log goes to "
    "stdout\n"
    "exactly as the log port sends it; the simulator's own lines go to stderr, prefixed 'sim:'.\n"
    "\n"
    "  --flash FILE      the 4 MiB internal flash array: read at start when the file exists, written back "
    "at\n"
    "                    the end\n"
    "  --until SECONDS   stop when virtual time reaches SECONDS (exit status 3)\n"
    "  --seed N          seed of every random choice (random generator, fault injection, timing jitter);\n"
    "                    the same inputs and seed give a byte-identical log\n"
    "  --realtime        pace virtual time to the wall clock, for watching; changes nothing else\n"
    "  --debugger        a debugger is attached: a crash halts instead of rebooting\n"
    "  --nvm-debug       set the Debug flag in the non-volatile backup registers before boot (debug log\n"
    "                    level; a crash halts)\n"
    "  --strict          an access to a register that is not modelled ends the run as a crash\n"
    "  --help            this text\n"
    "\n"
    "exit status: 0 the image reset the device after its work, 1 it ended idle with its work failed,\n"
    "             2 crash, 3 time limit, 64 usage error\n";

namespace {

bool parse_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && value >= 0;
}

} // namespace

ParsedOptions parse_sim_options(const std::vector<std::string>& arguments) {
    SimOptions options;
    auto usage = [](const std::string& problem) {
        return ParsedOptions{std::nullopt, "vantrel-sim: " + problem + "\nTry 'vantrel-sim --help'.\n", 64};
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            return ParsedOptions{std::nullopt, kSimHelp, 0};
        } else if (arg == "--flash") {
            if (!value(options.flash_file))
                return usage("--flash needs a file");
        } else if (arg == "--until") {
            if (!value(text) || !parse_number(text, options.until_seconds) || options.until_seconds == 0)
                return usage("--until needs a positive number of seconds");
        } else if (arg == "--seed") {
            if (!value(text))
                return usage("--seed needs a number");
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.seed);
            if (error != std::errc{} || end != text.data() + text.size())
                return usage("--seed needs a number, not '" + text + "'");
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--debugger") {
            options.debugger = true;
        } else if (arg == "--nvm-debug") {
            options.nvm_debug = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else {
            return usage("unknown option '" + arg + "'");
        }
    }
    return ParsedOptions{options, {}, 0};
}

} // namespace vsim

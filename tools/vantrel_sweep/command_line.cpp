/*
 * Turns the command line into sweep options, or into a message and an exit code for the caller to
 * print and return. A table maps each option that takes a value to a function that checks the
 * value and stores it, and the parser walks the arguments once, splitting names from values and
 * collecting the two positional paths. The first argument that cannot be used ends the parse, so
 * half-filled options are not handed out.
 */
#include "tools/vantrel_sweep/command_line.h"

#include "tools/tool_version/tool_version.h"
#include "tools/whole_number/whole_number.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace vsweep {
namespace {

// The defaults named in this text are set elsewhere, the kinds in parse_sweep_options and the seed
// and jobs in SweepOptions, so a changed default has to be changed here as well.
const char* const kUsage =
    "usage: vantrel-sweep PKG_DIR CARD_IMG [options]\n"
    "Runs the update of the package staged on CARD_IMG once, then once for each cut: a power cut and a boot\n"
    "again with the same card and flash, or a card CRC error the run must survive; and checks what the\n"
    "update left without the image.\n"
    "  --cuts LIST         the kinds of cut, comma-separated: writes (card block writes), flash (flash "
    "erases\n"
    "                      and programmings), time (virtual time), crc (a transient CRC error on a card\n"
    "                      block transfer, read or write, survived by the run it hits); default\n"
    "                      writes,flash,time,crc\n"
    "  --stride [KIND=]N   every Nth point of each kind, from the first (default 1: every one); with KIND,\n"
    "                      of that kind only (repeatable)\n"
    "  --time-step SECONDS time cuts every SECONDS of virtual time (default 0.5)\n"
    "  --jobs N            cuts run at once (default: one per core)\n"
    "  --shard I/N         only the Ith of N equal shares of the cuts (I from 1)\n"
    "  --flash FILE        the 4 MiB flash the board starts with (default erased)\n"
    "  --seed N            the simulator's seed, for every run (default 1)\n"
    "  --work DIR          keep every run's files in DIR (default: a scratch folder, kept only when a cut\n"
    "                      failed)\n"
    "  --json FILE         write the summary and every cut's result as JSON into FILE\n"
    "  --sim PATH          the simulator (default: vantrel-sim beside this program)\n"
    "  --version, --help\n"
    "Exit status: 0 every cut recovered, 1 a cut failed or the uncut run did not finish the update, 64 "
    "usage.\n";

using vtools::parse_whole_number;

ParsedSweepOptions usage(const std::string& problem) {
    return {std::nullopt, "vantrel-sweep: " + problem + "\nTry 'vantrel-sweep --help'.\n", 64};
}

// Replaces the list rather than adding to it, so a later --cuts overrides an earlier one and the
// default. On false the list may be partly filled; the caller then drops the options.
bool kinds(const std::string& text, std::vector<CutKind>& out) {
    out.clear();
    size_t start = 0;
    // With <= the piece after a trailing comma is looked up as an empty name instead of being
    // dropped. "writes,time" gives the pieces 0 to 6 and 7 to 11, then start is 12 and the loop
    // ends.
    while (start <= text.size()) {
        size_t end = std::min(text.find(',', start), text.size());
        std::optional<CutKind> kind = cut_kind_named(text.substr(start, end - start));
        if (!kind)
            return false;
        out.push_back(*kind);
        start = end + 1;
    }
    return true;
}

// "N" for every kind, "KIND=N" for one.
bool stride(const std::string& text, PlanOptions& plan) {
    size_t equals = text.find('=');
    uint64_t every = 0;
    // The number is checked before the kind, and nothing is stored until the value is known to be
    // good. For "crc=10" the number starts at 4, after the "=" at 3.
    if (!parse_whole_number(text.substr(equals == std::string::npos ? 0 : equals + 1), every) || every < 1)
        return false;
    if (equals == std::string::npos) {
        plan.stride = every;
        return true;
    }
    std::optional<CutKind> kind = cut_kind_named(text.substr(0, equals));
    if (!kind)
        return false;
    // Kept apart from the general stride, so "--stride 5 --stride crc=10" stores the same in
    // either order.
    plan.kind_strides[*kind] = every;
    return true;
}

// Takes "2/5" as the second of five shares. A count of 0 needs no test of its own, since an index
// of at least 1 is already greater than it.
bool shard(const std::string& text, PlanOptions& plan) {
    size_t slash = text.find('/');
    unsigned index = 0, count = 0;
    if (slash == std::string::npos || !parse_whole_number(text.substr(0, slash), index) ||
        !parse_whole_number(text.substr(slash + 1), count) || index < 1 || index > count)
        return false;
    plan.shard = index;
    plan.shards = count;
    return true;
}

// Empty text is tested separately because strtod then stops at the terminator just as after a full
// number. The negated comparison also refuses NaN, which fails every ordering test. The lower
// bound keeps the step at 1 ms or more after rounding, so it cannot become 0; 0.5 becomes 500.
bool time_step(const std::string& text, PlanOptions& plan) {
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds >= 0.001) || seconds > 1e6)
        return false;
    plan.time_step_ms = static_cast<uint64_t>(std::llround(seconds * 1000));
    return true;
}

// needs completes the message "NAME needs ...", so it must read as a noun phrase. apply returns
// false for a value it refuses.
struct Option {
    const char* needs;
    std::function<bool(SweepOptions&, const std::string&)> apply;
};

// The path options store the value first and then test it, so an empty value such as "--flash=" is
// refused. A new option with a value needs an entry here and a line in the usage text.
const std::map<std::string, Option>& options() {
    static const std::map<std::string, Option> table = {
        {"--cuts",
         {"a list of writes, flash, time, crc",
          [](SweepOptions& o, const std::string& v) { return kinds(v, o.plan.kinds); }}},
        {"--stride",
         {"a whole number from 1, or KIND=N",
          [](SweepOptions& o, const std::string& v) { return stride(v, o.plan); }}},
        {"--time-step",
         {"a number of seconds from 0.001",
          [](SweepOptions& o, const std::string& v) { return time_step(v, o.plan); }}},
        {"--jobs",
         {"a whole number from 1",
          [](SweepOptions& o, const std::string& v) {
              // 0 is refused although SweepOptions uses it for one job per core; that choice is
              // made by leaving the option out.
              return parse_whole_number(v, o.jobs) && o.jobs >= 1;
          }}},
        {"--shard",
         {"I/N with 1 <= I <= N", [](SweepOptions& o, const std::string& v) { return shard(v, o.plan); }}},
        {"--flash", {"a file", [](SweepOptions& o, const std::string& v) { return !(o.flash = v).empty(); }}},
        {"--seed",
         {"a number", [](SweepOptions& o, const std::string& v) { return parse_whole_number(v, o.seed); }}},
        {"--work",
         {"a folder", [](SweepOptions& o, const std::string& v) { return !(o.work_dir = v).empty(); }}},
        {"--json",
         {"a file", [](SweepOptions& o, const std::string& v) { return !(o.json_file = v).empty(); }}},
        {"--sim", {"a program", [](SweepOptions& o, const std::string& v) { return !(o.sim = v).empty(); }}},
    };
    return table;
}

} // namespace

// Options and paths may be mixed in any order. --help and --version take effect when the walk
// reaches them, so an error before them is reported instead.
ParsedSweepOptions parse_sweep_options(const std::vector<std::string>& arguments) {
    SweepOptions result;
    result.plan.kinds = {CutKind::CardWrites, CutKind::FlashOperations, CutKind::Time, CutKind::CardCrcError};
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h")
            return {std::nullopt, kUsage, 0};
        if (arg == "--version")
            return {std::nullopt, vtool::version_line("vantrel-sweep"), 0};
        // An argument with a single dash, other than -h, counts as a path.
        if (!arg.starts_with("--")) {
            positional.push_back(arg);
            continue;
        }
        // Splits at the first "=", so "--stride=crc=10" keeps "crc=10" as its value. Without "="
        // the next argument is the value, whatever it looks like, even if it starts with "--".
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        auto option = options().find(name);
        if (option == options().end())
            return usage("unknown option '" + name + "'");
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return usage(name + " needs " + option->second.needs);
        if (!option->second.apply(result, value))
            return usage(name + " needs " + option->second.needs + ", not '" + value + "'");
    }
    if (positional.size() != 2)
        return usage("needs the package folder and the card image");
    result.package = positional[0];
    result.card = positional[1];
    return {result, "", 0};
}

} // namespace vsweep

/*
 * Turns the command line into a SimOptions, or into a message and an exit code when there is
 * nothing to run. One table describes each option: its name, its help, its usage error and the
 * function that checks and stores its value. The parser walks the arguments through that table in
 * order, and the help text is built from the same rows. Rules that span several options are
 * checked once, after the last argument.
 */
#include "sim/cli/options.h"

#include "tools/tool_version/tool_version.h"
#include "tools/whole_number/whole_number.h"

#include <cctype>
#include <cstdlib>
#include <span>
#include <utility>

namespace vsim {
namespace {

using vtools::parse_whole_number;

// Each parser leaves the value as it was when the text does not parse.
std::optional<double> seconds_of(const std::string& text) {
    // strtod stops at the first character it cannot use, so "5s" leaves end on the 's' and is
    // refused, while "0.25" ends on the terminator. Empty text needs its own test because end then
    // points at the terminator too. Writing !(value >= 0) instead of value < 0 also refuses NaN.
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end != '\0' || !(value >= 0))
        return std::nullopt;
    return value;
}

// An array does not deduce to a span, so callers name the type themselves, as in
// choice_of<bool>(v, kOnOff).
template <typename T> using Choices = std::span<const std::pair<const char*, T>>;

// The comparison is exact, upper and lower case included; the first matching name wins.
template <typename T> std::optional<T> choice_of(const std::string& text, Choices<T> choices) {
    for (const auto& [name, choice] : choices) {
        if (text == name)
            return choice;
    }
    return std::nullopt;
}

// Sets target from a parsed value; false when there is none.
template <typename Target, typename T> bool set(Target& target, const std::optional<T>& parsed) {
    // Leaves the target's default in place, and the false travels through apply to the parser,
    // which words the usage error from the option's needs.
    if (!parsed)
        return false;
    target = *parsed;
    return true;
}

// The needs and help texts of the option list these names by hand, so a new kind has to be added
// in three places. The same holds for the profiles and the bootloader steps below.
constexpr std::pair<const char*, vdev::CardKind> kCardKinds[] = {
    {"sdhc", vdev::CardKind::SdHighCapacity},
    {"sdsc", vdev::CardKind::SdV2Standard},
    {"sdv1", vdev::CardKind::SdV1},
    {"mmc", vdev::CardKind::MmcLowCapacity},
    {"mmc-hc", vdev::CardKind::MmcHighCapacity},
};

// The option's names for the source model's profiles.
constexpr std::pair<const char*, const char*> kPdProfiles[] = {
    {"none", "none"}, {"5v", "5v"}, {"fixed-5-9-15", "5-9-15v"}, {"pps", "pps"}, {"silent", "silent"},
};

constexpr std::pair<const char*, vdev::BootloaderStep> kBootloaderSteps[] = {
    {"greeting", vdev::BootloaderStep::Greeting},      {"menu", vdev::BootloaderStep::Menu},
    {"speed-menu", vdev::BootloaderStep::SpeedMenu},   {"baud-switch", vdev::BootloaderStep::BaudSwitch},
    {"slot-prompt", vdev::BootloaderStep::SlotPrompt}, {"kermit-prompt", vdev::BootloaderStep::KermitPrompt},
    {"transfer", vdev::BootloaderStep::Transfer},      {"verdict", vdev::BootloaderStep::Verdict},
};

// The ports with something on the other end.
constexpr std::pair<const char*, vstm32::UsartId> kCapturePorts[] = {
    {"USART2", vstm32::UsartId::Usart2},
    {"usart2", vstm32::UsartId::Usart2},
    {"USART6", vstm32::UsartId::Usart6},
    {"usart6", vstm32::UsartId::Usart6},
};

// "usart2:out.txt" gives port Usart2, name "USART2" and file "out.txt". Only the first colon
// splits, so the file name may hold more of them. Text without a colon, with an unknown port or
// with nothing after the colon is refused.
bool add_capture(SimOptions& options, const std::string& value) {
    size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 == value.size())
        return false;
    // The table has each port in capitals and in small letters; a mix such as "Usart2" is not
    // found.
    std::optional<vstm32::UsartId> port = choice_of<vstm32::UsartId>(value.substr(0, colon), kCapturePorts);
    if (!port)
        return false;
    std::string name = value.substr(0, colon);
    // The name is kept in capitals for messages, whichever way it was typed. toupper is undefined
    // for negative values other than EOF, hence the cast to unsigned char first.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A port given twice is appended twice here and refused later by conflict.
    options.uart_captures.push_back({*port, name, value.substr(colon + 1)});
    return true;
}

// In these tables the flag is the value of the field the option sets, so "pass" stands for
// install_succeeds being true.
constexpr std::pair<const char*, bool> kPassFail[] = {{"pass", true}, {"fail", false}};
constexpr std::pair<const char*, bool> kPresentAbsent[] = {{"present", true}, {"absent", false}};
constexpr std::pair<const char*, bool> kOnOff[] = {{"on", true}, {"off", false}};
// The flag answers progress_all, so "tens" is the false one.
constexpr std::pair<const char*, bool> kTensAll[] = {{"tens", false}, {"all", true}};

// The member is a template argument and not a parameter, which makes each instance a plain
// function with the signature of Apply. One body thus serves all options that store their text
// unchecked.
template <std::string SimOptions::*Text> bool set_text(SimOptions& options, const std::string& value) {
    options.*Text = value;
    return true;
}

// A switch can only turn its member on; the value is empty and ignored.
template <bool SimOptions::*Switch> bool set_switch(SimOptions& options, const std::string&) {
    options.*Switch = true;
    return true;
}

// Applies the option's value (empty for a switch); false when the value is not one the option takes.
using Apply = bool (*)(SimOptions& options, const std::string& value);

// A row with an argument also needs the needs text, which the parser appends to its error. A row
// without an apply function is one the parser answers itself by ending with a message. The lambdas
// in the table must not capture anything, or they would not convert to the function pointer.
struct OptionSpec {
    const char* name;
    const char* argument; // what the value is, for the help; nullptr for a switch
    const char* needs;    // the usage error for a missing or wrong value: "<name> needs <needs>"
    const char* help;
    Apply apply;
};

// The order of the help text.
constexpr OptionSpec kOptions[] = {
    {"--card", "IMG", "an image file",
     "the SD card: a raw image of 512-byte blocks, written in place (without it the slot is empty)",
     set_text<&SimOptions::card_file>},
    {"--card-kind", "KIND", "one of sdhc, sdsc, sdv1, mmc, mmc-hc",
     "sdhc (default), sdsc (SD v2 standard capacity), sdv1, mmc (low capacity) or mmc-hc",
     [](SimOptions& o, const std::string& v) {
         // Only the names in kCardKinds pass; for any other the kind stays what it was and the
         // user gets the needs text.
         return set(o.card_kind, choice_of<vdev::CardKind>(v, kCardKinds));
     }},
    {"--card-read-error", "BLOCK", "a block number",
     "the card answers a data CRC error whenever it sends BLOCK",
     [](SimOptions& o, const std::string& v) { return parse_whole_number(v, o.card_read_error_block); }},
    {"--card-write-error", "BLOCK", "a block number",
     "the card answers a CRC error whenever it receives BLOCK",
     [](SimOptions& o, const std::string& v) { return parse_whole_number(v, o.card_write_error_block); }},
    {"--card-crc-error-at", "TRANSFER", "a block transfer number",
     "the card answers a data CRC error once, on block transfer TRANSFER of the run (blocks read and written "
     "counted together from 0, a failed one too, as the report's card.block_transfers counts them)",
     [](SimOptions& o, const std::string& v) { return parse_whole_number(v, o.card_crc_error_at_transfer); }},
    {"--card-remove-at", "SECONDS", "a number of seconds",
     "the card is pulled out at SECONDS of virtual time",
     [](SimOptions& o, const std::string& v) { return set(o.card_remove_at_seconds, seconds_of(v)); }},
    {"--card-power-cut-after", "WRITES", "a number of block writes",
     "the power fails when the card, having written WRITES blocks, is given one more; the run ends there",
     [](SimOptions& o, const std::string& v) {
         return parse_whole_number(v, o.card_power_cut_after_writes);
     }},
    {"--power-cut-at", "SECONDS", "a number of seconds",
     "the supply fails at SECONDS of virtual time; a flash erase or programming it cuts leaves its cells "
     "undefined (drawn from --seed); the run ends there",
     [](SimOptions& o, const std::string& v) { return set(o.power_cut_at_seconds, seconds_of(v)); }},
    {"--power-cut-after-flash-ops", "N", "a number of flash operations",
     "the supply fails as the flash erase or programming after N of them starts, leaving its cells undefined "
     "(drawn from --seed); the run ends there",
     [](SimOptions& o, const std::string& v) { return parse_whole_number(v, o.power_cut_after_flash_ops); }},
    {"--battery", "present|absent", "present or absent",
     "whether a battery is behind the charger (default present); without it the board needs --vbus on or "
     "--pd-source",
     [](SimOptions& o, const std::string& v) {
         return set(o.battery_present, choice_of<bool>(v, kPresentAbsent));
     }},
    {"--vbus", "on|off", "on or off", "a plain 5 V supply on the USB-C input, without PD (default off)",
     [](SimOptions& o, const std::string& v) { return set(o.vbus_on, choice_of<bool>(v, kOnOff)); }},
    {"--pd-source", "PROFILE", "one of none, 5v, fixed-5-9-15, pps, silent",
     "a USB PD source plugged in at start: none (default), 5v, fixed-5-9-15, pps (5 V, 9 V and a 3.3-11 V "
     "PPS), silent (1.5 A on CC, never a PD message)",
     [](SimOptions& o, const std::string& v) {
         // Stores the source model's name, not the one typed: "fixed-5-9-15" becomes "5-9-15v",
         // which main then looks up as a profile.
         return set(o.pd_source, choice_of<const char*>(v, kPdProfiles));
     }},
    {"--coproc-out", "DIR", "a folder",
     "write every image the co-processor received into DIR at the end, as nwp-SLOT.rps (radio stack) or "
     "m4-SLOT.rps (firmware); the last one per slot wins; created and checked for writing at start",
     set_text<&SimOptions::coproc_out_dir>},
    {"--coproc-verdict", "pass|fail", "pass or fail", "the co-processor's install verdict (default pass)",
     [](SimOptions& o, const std::string& v) {
         return set(o.coprocessor.install_succeeds, choice_of<bool>(v, kPassFail));
     }},
    {"--coproc-install-time", "SECONDS", "a number of seconds",
     "how long it installs before its verdict (default 5)",
     [](SimOptions& o, const std::string& v) {
         // Converted to picoseconds here because the co-processor's options count virtual time. It
         // cannot go through set, which would store the plain seconds; text that does not parse
         // leaves the default.
         std::optional<double> seconds = seconds_of(v);
         if (seconds)
             o.coprocessor.install_time =
                 static_cast<vstm32::Picoseconds>(*seconds * static_cast<double>(vstm32::kPicosPerSecond));
         return seconds.has_value();
     }},
    {"--coproc-silent-at", "STEP",
     "one of greeting, menu, speed-menu, baud-switch, slot-prompt, kermit-prompt, transfer, verdict",
     "its bootloader stops answering at STEP: greeting, menu, speed-menu, baud-switch, slot-prompt, "
     "kermit-prompt, transfer or verdict",
     [](SimOptions& o, const std::string& v) {
         return set(o.coprocessor.silent_at, choice_of<vdev::BootloaderStep>(v, kBootloaderSteps));
     }},
    {"--coproc-fastest-rate", "N", "a rate in baud",
     "the fastest link rate (baud) its bootloader follows (default 921600)",
     [](SimOptions& o, const std::string& v) {
         // Parsed into a local first, so that a refused rate does not reach the options. Zero
         // parses as a number but is no rate.
         uint32_t rate = 0;
         if (!parse_whole_number(v, rate) || rate == 0)
             return false;
         o.coprocessor.fastest_rate = rate;
         return true;
     }},
    {"--coproc-nak-packet", "N", "a packet number",
     "its Kermit receiver answers packet N (from 0, the Send-Init) once with a NAK",
     [](SimOptions& o, const std::string& v) {
         return parse_whole_number(v, o.coprocessor.kermit_faults.nak_packet);
     }},
    {"--frames", "DIR", "a folder",
     "write a PNG of the back panel into DIR each time its picture changes (back-NUMBER-TIMEs.png, TIME the "
     "virtual time it appeared) and the picture it showed last as back-last.png at the end",
     set_text<&SimOptions::frames_dir>},
    {"--scale", "N", "a whole number from 1 to 16",
     "draw each panel pixel in --frames as an N x N square "
     "(default 1)",
     [](SimOptions& o, const std::string& v) {
         // The local keeps a number outside the range, such as 17, from being stored before it is
         // refused.
         unsigned scale = 0;
         if (!parse_whole_number(v, scale) || scale < 1 || scale > 16)
             return false;
         o.frames_scale = scale;
         return true;
     }},
    {"--capture-uart", "PORT:FILE", "PORT:FILE with PORT USART2 or USART6",
     "write every word on the line of PORT (USART2, the co-processor's; USART6, the log port's) into FILE "
     "(replaced), one a line: virtual time, tx or rx, rate, word in hex; may be given for each port; "
     "vantrel-capture prints it as a timeline",
     add_capture},
    {"--flash", "FILE", "a file",
     "the 4 MiB internal flash array: read at start when the file exists (it must then be exactly 4 MiB), "
     "and the whole array written back into it at the end",
     set_text<&SimOptions::flash_file>},
    {"--flash-erase-error", "PAGE", "a page number",
     "the flash controller reports an error whenever it erases PAGE (8 KiB pages from 0 at 0x08000000, both "
     "banks counted); the board's driver takes that as fatal",
     [](SimOptions& o, const std::string& v) { return parse_whole_number(v, o.flash_erase_error_page); }},
    {"--until", "SECONDS", "a positive number of seconds",
     "stop when virtual time reaches SECONDS (exit status 3)",
     [](SimOptions& o, const std::string& v) {
         // Zero is refused because main reads an until_seconds of zero as no limit at all.
         std::optional<double> seconds = seconds_of(v);
         if (!seconds || *seconds == 0)
             return false;
         o.until_seconds = *seconds;
         return true;
     }},
    {"--seed", "N", "a number",
     "seed of every random choice (random generator, fault injection, timing jitter); the same inputs and "
     "seed "
     "give a byte-identical log",
     [](SimOptions& o, const std::string& v) { return parse_whole_number(v, o.seed); }},
    {"--log", "FILE", "a file", "also write the device log into FILE (replaced), as stdout carries it",
     set_text<&SimOptions::log_file>},
    {"--report", "FILE", "a file",
     "write a JSON summary of the run into FILE (replaced): outcome, stages, flash erased, co-processor "
     "attempts and images, heap watermark, times",
     set_text<&SimOptions::report_file>},
    {"--report-html", "FILE", "a file",
     "write the same summary into FILE (replaced) as one self-contained HTML page: the stages as a timeline, "
     "the outcome and its cause, the co-processor attempts and, with --frames, every picture of the panels",
     set_text<&SimOptions::report_page>},
    {"--no-color", nullptr, nullptr,
     "the device log without its colour codes and with plain line ends (stdout and --log); by default it "
     "is byte for byte what the log port sends",
     set_switch<&SimOptions::no_color>},
    {"--progress", "tens|all", "tens or all",
     "the update's progress lines on stderr: tens (default) one per stage change and per 10 % of a stage, "
     "all one per report of the device",
     [](SimOptions& o, const std::string& v) { return set(o.progress_all, choice_of<bool>(v, kTensAll)); }},
    {"--realtime", nullptr, nullptr,
     "pace virtual time to the wall clock, for watching, saying on stderr when the host falls more than "
     "50 ms behind; changes nothing else",
     set_switch<&SimOptions::realtime>},
    {"--host-delay", "MS", "a number of milliseconds",
     "with --realtime: the host spends MS ms more of wall time on every 10 ms of virtual time, as a slower "
     "host would (to see how a run that cannot keep up looks)",
     [](SimOptions& o, const std::string& v) { return parse_whole_number(v, o.host_delay_ms); }},
    {"--debugger", nullptr, nullptr, "a debugger is attached: a crash halts instead of rebooting",
     set_switch<&SimOptions::debugger>},
    {"--nvm-debug", nullptr, nullptr,
     "set the Debug flag in the non-volatile backup registers before boot (debug log level; a crash halts)",
     set_switch<&SimOptions::nvm_debug>},
    {"--strict", nullptr, nullptr, "an access to a register that is not modelled ends the run, halted",
     set_switch<&SimOptions::strict>},
    {"--version", nullptr, nullptr, "the version and git commit of this build", nullptr},
    {"--help", nullptr, nullptr, "this text (also -h)", nullptr},
};

// Compares whole names, so a shortened option is unknown. The result points into the static table
// and stays valid; null means that there is no such option.
const OptionSpec* find_option(const std::string& name) {
    for (const OptionSpec& option : kOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// The column where the help starts and the width at which it wraps, both in characters.
constexpr size_t kHelpColumn = 20;
constexpr size_t kHelpWidth = 110;

// One option's lines: its name and argument, then the text wrapped at the help column.
std::string help_entry(const OptionSpec& option) {
    std::string line =
        std::string("  ") + option.name + (option.argument ? std::string(" ") + option.argument : "");
    // "  --card IMG" has 12 characters and gets 8 spaces to reach column 20. "  --card-read-error
    // BLOCK" has 25, too many for the column, so its help follows after two spaces and only the
    // continuation lines are aligned.
    line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
    std::string text;
    std::string_view rest = option.help;
    while (!rest.empty()) {
        // Depends on what the line already holds: 90 characters after a short name and on
        // continuation lines, 83 after a start of 27.
        size_t room = kHelpWidth - line.size();
        // A break may fall on the space at index room itself, since the text before it then fills
        // the line exactly. A rest that fits is taken whole.
        size_t cut = rest.size() <= room ? rest.size() : rest.rfind(' ', room);
        // No space lies within the room, so the first word goes out in full and the line runs over
        // the width; cutting at npos or at zero would not give a usable piece. The minimum covers
        // a last word with no space after it.
        if (cut == std::string_view::npos || cut == 0)
            cut = std::min(rest.find(' '), rest.size());
        line += rest.substr(0, cut);
        text += line + "\n";
        // Takes the space at the break away as well, so the next line does not start with it. At
        // the end there is no such space, and remove_prefix must not be asked for more than is
        // left.
        rest.remove_prefix(std::min(cut + 1, rest.size()));
        line = std::string(kHelpColumn, ' ');
    }
    return text;
}

std::string help_text() {
    std::string text =
        "usage: vantrel-sim [options]\n"
        "Boots the updater image on the virtual board and runs it in virtual time. The device log "
        "goes to stdout\n"
        "exactly as the log port sends it; the simulator's own lines go to stderr, prefixed "
        "'sim:'.\n"
        "\n";
    // Rows appear in table order, so moving a row moves its help.
    for (const OptionSpec& option : kOptions)
        text += help_entry(option);
    text += "\n"
            "exit status: 0 the image reset the device after its work, 1 it ended idle with its work failed\n"
            "             (or the --card image cannot be read and written), 2 crash, 3 time limit,\n"
            "             64 usage error (or a file the run writes cannot be written)\n";
    return text;
}

// Without options main does not start a run; 64 is the same number as its ExitUsage.
ParsedOptions usage(const std::string& problem) {
    return ParsedOptions{std::nullopt, "vantrel-sim: " + problem + "\nTry 'vantrel-sim --help'.\n", 64};
}

// What no single option can check: the options that belong together.
std::optional<std::string> conflict(const SimOptions& options) {
    // Each of these counts as given when it holds a value, so a fault on block 0 needs a card as
    // well.
    bool card_faults = options.card_read_error_block || options.card_write_error_block ||
                       options.card_crc_error_at_transfer || options.card_remove_at_seconds ||
                       options.card_power_cut_after_writes;
    if (card_faults && options.card_file.empty())
        return "card fault options need --card";
    // Compares each pair once and by port, not by the text typed, so "usart2:a" with "USART2:b" is
    // caught. Two captures of different ports pass.
    for (size_t i = 0; i < options.uart_captures.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (options.uart_captures[i].port == options.uart_captures[j].port)
                return "--capture-uart names " + options.uart_captures[i].port_name + " twice";
        }
    }
    // Only a value that differs from the default can be noticed here: --scale 1 without --frames
    // passes, and so does --host-delay 0 without --realtime.
    if (options.frames_scale != 1 && options.frames_dir.empty())
        return "--scale needs --frames";
    if (options.host_delay_ms != 0 && !options.realtime)
        return "--host-delay needs --realtime";
    // The option's "none" means that no source is plugged in; any other profile counts as a supply
    // for the two checks below.
    bool pd_source = options.pd_source != std::string("none");
    if (options.vbus_on && pd_source)
        return "--vbus on and --pd-source both supply the input: give one";
    // With neither a battery nor an input the board would have nothing to run on.
    if (!options.battery_present && !options.vbus_on && !pd_source)
        return "--battery absent needs a supply: --vbus on or --pd-source";
    return std::nullopt;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::string& sim_help() {
    static const std::string text = help_text();
    return text;
}

// Later values replace earlier ones, so "--seed 1 --seed 2" leaves 2, while --capture-uart adds
// up. The first argument that is wrong ends the parsing, and nothing set up to then is returned.
ParsedOptions parse_sim_options(const std::vector<std::string>& arguments) {
    SimOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // "--name=value" is "--name value".
        size_t equals = arguments[i].starts_with("--") ? arguments[i].find('=') : std::string::npos;
        // "--until=5" gives "--until". Without an equals sign the count is npos and the whole
        // argument is taken. Arguments that do not start with "--" are not split.
        const std::string arg = arguments[i].substr(0, equals);
        // -h has no row of its own and is looked up as --help.
        const OptionSpec* option = find_option(arg == "-h" ? "--help" : arg);
        if (!option)
            return usage("unknown option '" + arg + "'");
        // --version and --help end here with exit code 0, and later arguments are not looked at.
        // An error before them still wins, because the walk goes from left to right.
        if (!option->apply)
            return ParsedOptions{std::nullopt,
                                 arg == "--version" ? vtool::version_line("vantrel-sim") : sim_help(), 0};
        std::string value;
        // A switch with a value, such as "--strict=1", is refused instead of having its value
        // dropped.
        if (!option->argument && equals != std::string::npos)
            return usage(arg + " takes no value");
        if (option->argument && equals != std::string::npos) {
            // Only the first equals sign splits, so "--log=a=b" names the file "a=b".
            value = arguments[i].substr(equals + 1);
        } else if (option->argument) {
            if (i + 1 >= arguments.size())
                return usage(arg + " needs " + option->needs);
            // Moves the index past the value, so that the loop does not take it for an option.
            value = arguments[++i];
        }
        if (!option->apply(options, value))
            return usage(arg + " needs " + option->needs + ", not '" + value + "'");
    }
    // Waits for the last argument so that the order on the command line does not matter: --scale
    // may stand before the --frames it needs.
    if (std::optional<std::string> problem = conflict(options))
        return usage(*problem);
    return ParsedOptions{options, {}, 0};
}

} // namespace vsim

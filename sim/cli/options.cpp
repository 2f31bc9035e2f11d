#include "sim/cli/options.h"

#include <charconv>
#include <cstdlib>
#include <utility>

namespace vsim {

const char* const kSimHelp =
    "usage: vantrel-sim [options]\n"
    "Boots the updater image on the virtual board and runs it in virtual time. The device log goes to "
    "stdout\n"
    "exactly as the log port sends it; the simulator's own lines go to stderr, prefixed 'sim:'.\n"
    "\n"
    "  --card IMG        the SD card: a raw image of 512-byte blocks, written in place (without it the slot\n"
    "                    is empty)\n"
    "  --card-kind KIND  sdhc (default), sdsc (SD v2 standard capacity), sdv1, mmc (low capacity) or mmc-hc\n"
    "  --card-read-error BLOCK    the card answers a data CRC error whenever it sends BLOCK\n"
    "  --card-write-error BLOCK   the card answers a CRC error whenever it receives BLOCK\n"
    "  --card-remove-at SECONDS   the card is pulled out at SECONDS of virtual time\n"
    "  --card-power-cut-after WRITES  the power fails when the card, having written WRITES blocks, is\n"
    "                    given one more; the run ends there\n"
    "  --battery present|absent  whether a battery is behind the charger (default present); without\n"
    "                    it the board needs --vbus on or --pd-source\n"
    "  --vbus on|off     a plain 5 V supply on the USB-C input, without PD (default off)\n"
    "  --pd-source PROFILE  a USB PD source plugged in at start: none (default), 5v, fixed-5-9-15, pps\n"
    "                    (5 V, 9 V and a 3.3-11 V PPS), silent (1.5 A on CC, never a PD message)\n"
    "  --coproc-out DIR  write every image the co-processor received into DIR at the end, as nwp-SLOT.rps\n"
    "                    (radio stack) or m4-SLOT.rps (firmware); the last one per slot wins\n"
    "  --coproc-verdict pass|fail  the co-processor's install verdict (default pass)\n"
    "  --coproc-install-time SECONDS  how long it installs before its verdict (default 5)\n"
    "  --coproc-silent-at STEP  its bootloader stops answering at STEP: greeting, menu, speed-menu,\n"
    "                    baud-switch, slot-prompt, kermit-prompt, transfer or verdict\n"
    "  --coproc-fastest-rate N  the fastest link rate (baud) its bootloader follows (default 921600)\n"
    "  --coproc-nak-packet N  its Kermit receiver answers packet N (from 0, the Send-Init) once with a NAK\n"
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

template <typename T> bool parse_integer(const std::string& text, T& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

bool parse_card_kind(const std::string& text, vdev::CardKind& kind) {
    static const std::pair<const char*, vdev::CardKind> kKinds[] = {
        {"sdhc", vdev::CardKind::SdHighCapacity},
        {"sdsc", vdev::CardKind::SdV2Standard},
        {"sdv1", vdev::CardKind::SdV1},
        {"mmc", vdev::CardKind::MmcLowCapacity},
        {"mmc-hc", vdev::CardKind::MmcHighCapacity},
    };
    for (const auto& [name, value] : kKinds) {
        if (text == name) {
            kind = value;
            return true;
        }
    }
    return false;
}

bool parse_pd_source(const std::string& text, std::string& profile) {
    static const std::pair<const char*, const char*> kProfiles[] = {
        {"none", "none"}, {"5v", "5v"}, {"fixed-5-9-15", "5-9-15v"}, {"pps", "pps"}, {"silent", "silent"},
    };
    for (const auto& [name, model] : kProfiles) {
        if (text == name) {
            profile = model;
            return true;
        }
    }
    return false;
}

bool parse_bootloader_step(const std::string& text, vdev::BootloaderStep& step) {
    static const std::pair<const char*, vdev::BootloaderStep> kSteps[] = {
        {"greeting", vdev::BootloaderStep::Greeting},
        {"menu", vdev::BootloaderStep::Menu},
        {"speed-menu", vdev::BootloaderStep::SpeedMenu},
        {"baud-switch", vdev::BootloaderStep::BaudSwitch},
        {"slot-prompt", vdev::BootloaderStep::SlotPrompt},
        {"kermit-prompt", vdev::BootloaderStep::KermitPrompt},
        {"transfer", vdev::BootloaderStep::Transfer},
        {"verdict", vdev::BootloaderStep::Verdict},
    };
    for (const auto& [name, value] : kSteps) {
        if (text == name) {
            step = value;
            return true;
        }
    }
    return false;
}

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
        } else if (arg == "--coproc-out") {
            if (!value(options.coproc_out_dir))
                return usage("--coproc-out needs a folder");
        } else if (arg == "--coproc-verdict") {
            if (!value(text) || (text != "pass" && text != "fail"))
                return usage("--coproc-verdict needs pass or fail");
            options.coprocessor.install_succeeds = text == "pass";
        } else if (arg == "--coproc-install-time") {
            double seconds = 0;
            if (!value(text) || !parse_number(text, seconds))
                return usage("--coproc-install-time needs a number of seconds");
            options.coprocessor.install_time =
                static_cast<vstm32::Picoseconds>(seconds * static_cast<double>(vstm32::kPicosPerSecond));
        } else if (arg == "--coproc-silent-at") {
            vdev::BootloaderStep step{};
            if (!value(text) || !parse_bootloader_step(text, step))
                return usage("--coproc-silent-at needs one of greeting, menu, speed-menu, baud-switch, "
                             "slot-prompt, kermit-prompt, transfer, verdict");
            options.coprocessor.silent_at = step;
        } else if (arg == "--coproc-fastest-rate") {
            if (!value(text) || !parse_integer(text, options.coprocessor.fastest_rate) ||
                options.coprocessor.fastest_rate == 0)
                return usage("--coproc-fastest-rate needs a rate in baud");
        } else if (arg == "--coproc-nak-packet") {
            unsigned packet = 0;
            if (!value(text) || !parse_integer(text, packet))
                return usage("--coproc-nak-packet needs a packet number");
            options.coprocessor.kermit_faults.nak_packet = packet;
        } else if (arg == "--card") {
            if (!value(options.card_file))
                return usage("--card needs an image file");
        } else if (arg == "--card-kind") {
            if (!value(text) || !parse_card_kind(text, options.card_kind))
                return usage("--card-kind needs one of sdhc, sdsc, sdv1, mmc, mmc-hc");
        } else if (arg == "--card-read-error" || arg == "--card-write-error") {
            uint64_t block = 0;
            if (!value(text) || !parse_integer(text, block))
                return usage(arg + " needs a block number");
            (arg == "--card-read-error" ? options.card_read_error_block : options.card_write_error_block) =
                block;
        } else if (arg == "--card-remove-at") {
            double seconds = 0;
            if (!value(text) || !parse_number(text, seconds))
                return usage("--card-remove-at needs a number of seconds");
            options.card_remove_at_seconds = seconds;
        } else if (arg == "--card-power-cut-after") {
            uint32_t writes = 0;
            if (!value(text) || !parse_integer(text, writes))
                return usage("--card-power-cut-after needs a number of block writes");
            options.card_power_cut_after_writes = writes;
        } else if (arg == "--battery") {
            if (!value(text) || (text != "present" && text != "absent"))
                return usage("--battery needs present or absent");
            options.battery_present = text == "present";
        } else if (arg == "--vbus") {
            if (!value(text) || (text != "on" && text != "off"))
                return usage("--vbus needs on or off");
            options.vbus_on = text == "on";
        } else if (arg == "--pd-source") {
            if (!value(text) || !parse_pd_source(text, options.pd_source))
                return usage("--pd-source needs one of none, 5v, fixed-5-9-15, pps, silent");
        } else {
            return usage("unknown option '" + arg + "'");
        }
    }
    bool card_faults = options.card_read_error_block || options.card_write_error_block ||
                       options.card_remove_at_seconds || options.card_power_cut_after_writes;
    if (card_faults && options.card_file.empty())
        return usage("card fault options need --card");
    if (options.vbus_on && options.pd_source != "none")
        return usage("--vbus on and --pd-source both supply the input: give one");
    if (!options.battery_present && !options.vbus_on && options.pd_source == "none")
        return usage("--battery absent needs a supply: --vbus on or --pd-source");
    return ParsedOptions{options, {}, 0};
}

} // namespace vsim

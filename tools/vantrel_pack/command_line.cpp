/*
 * Turns the arguments of vantrel-pack into one ParsedPack. parse_pack_command first looks for a
 * help or version request, then for a query on an existing package, and only then reads the
 * building options: a loop gathers them, and checks for required options and permitted values
 * follow. Nothing here prints or exits; an answer that ends the program carries its text and exit
 * status back to the caller, with usage errors made by usage_error.
 */
#include "tools/vantrel_pack/command_line.h"

#include "tools/tool_version/tool_version.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace vpack {

// The text must keep its %TARGET% mark: help_text replaces the first one it finds, and without one
// std::string::replace throws out_of_range.
const char* const PACK_HELP = R"(usage: vantrel-pack --out DIR --stage FILE [OPTIONS]
       vantrel-pack --list PKG_DIR | --verify PKG_DIR

Builds an update package folder: the manifest "update.json" and the files it names.

  --out DIR              the package folder: created when missing; a folder that holds files is refused
  --force                with --out: clear a folder that holds an earlier package (its update.json)
  --stage FILE           the updater stage file, copied; its CRC-32 goes into the manifest
  --dfu FILE@ADDR        a firmware image to place at flash address ADDR (0x... or decimal, on an 8 KiB
                         page, within the first 2 MiB of flash the updater writes); repeat for more
                         images: one DfuSe file "firmware.dfu" holds them all
  --radio FILE           the co-processor's radio stack image, copied
  --firmware FILE        the co-processor's application firmware image, copied
  --resources DIR        the folder to install in /ext, as "resources.tar" with its Manifest at the root
  --compress gzip|heatshrink
                         also write the archive compressed, "resources.tar.gz" or "resources.tar.hs"
  --target N             hardware target 0..255 (default: this build's, %TARGET%)
  --name TEXT            the update's name
  --session JSON         a session object, e.g. '{"do_update_resources": false}', written as
                         ".update_session.json" for the card stager to copy
  --list PKG_DIR         print what a package folder holds: the manifest's keys and the state of the
                         files they name, the DFU targets and elements with their address ranges and
                         CRC, and the resources archive's entries with its Manifest
  --verify PKG_DIR       check a package folder as the updater will (manifest, target, stage CRC, the
                         files of the parts its session selects, the DFU file): status 0 when it would
                         take it, else 1 with the updater's error text and the reason
  --version              the version and git commit of this build
  --help, -h             this text

Options that take a value take it as "--name value" or "--name=value".

Exit status: 0 done; 1 an error (the message names the file and the reason); 64 a usage error.
)";

namespace {

// Leaves both optionals empty, which tells the caller to print the message and exit with
// EXIT_USAGE.
ParsedPack usage_error(const std::string& what) {
    return ParsedPack{std::nullopt,
                      "vantrel-pack: " + what + "\nTry 'vantrel-pack --help' for the options.\n", EXIT_USAGE,
                      std::nullopt};
}

// Reads decimal, or hexadecimal after 0x: "0x10" gives 16, and "010" gives 10, as a leading zero
// does not mean octal. "", "0x", "-1" and "12k" give nothing.
std::optional<uint64_t> parse_number(const std::string& text) {
    int base = 10;
    size_t skip = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        skip = 2;
    }
    uint64_t value = 0;
    const char* first = text.data() + skip;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value, base);
    // from_chars stops without an error at the first character that is no digit, so the end must
    // be compared too; a value beyond 64 bits shows in ec.
    if (first == last || ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

std::string help_text(uint8_t default_target) {
    std::string help = PACK_HELP;
    // 8 is the length of the mark "%TARGET%".
    help.replace(help.find("%TARGET%"), 8, std::to_string(default_target));
    return help;
}

} // namespace

ParsedPack parse_pack_command(const std::vector<std::string>& arguments, uint8_t default_target) {
    // These requests win wherever they stand, before other mistakes are looked at and even in the
    // place of a value: "--name --help" prints the help.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            return ParsedPack{std::nullopt, help_text(default_target), 0, std::nullopt};
        }
        if (argument == "--version") {
            return ParsedPack{std::nullopt, vtool::version_line("vantrel-pack"), 0, std::nullopt};
        }
    }
    // The same help text as for --help, but with the status of a usage error.
    if (arguments.empty()) {
        return ParsedPack{std::nullopt, help_text(default_target), EXIT_USAGE, std::nullopt};
    }
    // A query is recognised only as the first argument; the option loop below does not know these
    // names.
    for (auto [name, kind] :
         {std::pair{"--list", PackageQuery::Kind::List}, {"--verify", PackageQuery::Kind::Verify}}) {
        const std::string option = name;
        if (arguments[0] != option && !arguments[0].starts_with(option + "=")) {
            continue;
        }
        // Brings both spellings to one form: "--list pkg" and "--list=pkg" each leave {"pkg"}.
        // Requiring exactly one entry also keeps building options from being mixed into a query.
        std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        if (arguments[0] != option) {
            rest.insert(rest.begin(), arguments[0].substr(option.size() + 1));
        }
        if (rest.size() != 1) {
            return usage_error(option + " takes one package folder: vantrel-pack " + option + " PKG_DIR");
        }
        return ParsedPack{std::nullopt, "", 0, PackageQuery{kind, rest[0]}};
    }
    static const char* const kSingle[] = {"--out",      "--stage",  "--radio", "--firmware", "--resources",
                                          "--compress", "--target", "--name",  "--session"};
    // Options that may be given once, by name; emplace fails on a second one, which is how repeats
    // are found. --dfu may repeat, so it goes straight into options.dfu.
    std::map<std::string, std::string> single;
    PackOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // "--name=value" is "--name value".
        size_t equals = arguments[i].starts_with("--") ? arguments[i].find('=') : std::string::npos;
        // Without an '=' equals is npos and substr takes the whole argument. The first '='
        // divides, so "--name=a=b" gives the value "a=b".
        const std::string option = arguments[i].substr(0, equals);
        if (option == "--force") {
            if (equals != std::string::npos) {
                return usage_error("--force takes no value");
            }
            options.force = true;
            continue;
        }
        bool known = option == "--dfu" ||
                     std::find(std::begin(kSingle), std::end(kSingle), option) != std::end(kSingle);
        if (!known) {
            return usage_error(option.starts_with("-") ? "unknown option '" + option + "'"
                                                       : "unexpected argument '" + option + "'");
        }
        if (equals == std::string::npos && i + 1 == arguments.size()) {
            return usage_error(option + " needs a value");
        }
        // ++i steps over the value so that the loop does not read it as an option. The next
        // argument is taken whatever it looks like: "--out --force" names a folder "--force".
        const std::string value =
            equals != std::string::npos ? arguments[i].substr(equals + 1) : arguments[++i];
        if (option == "--dfu") {
            size_t at = value.rfind('@');
            if (at == std::string::npos || at == 0) {
                return usage_error("--dfu " + value + ": expected FILE@ADDR");
            }
            std::optional<uint64_t> address = parse_number(value.substr(at + 1));
            // parse_number allows 64 bits, so the limit is tested before the cast below, which
            // would drop the high bits.
            if (!address || *address > UINT32_MAX) {
                return usage_error("--dfu " + value + ": '" + value.substr(at + 1) +
                                   "' is not a 32-bit address (0x... or decimal)");
            }
            options.dfu.push_back({value.substr(0, at), static_cast<uint32_t>(*address)});
        } else if (!single.emplace(option, value).second) {
            return usage_error(option + " given twice");
        }
    }

    // Tells an absent option, nullopt, from one given with an empty value: "--radio=" yields an
    // empty string and counts as given.
    auto take = [&](const char* option) -> std::optional<std::string> {
        auto it = single.find(option);
        return it == single.end() ? std::nullopt : std::optional(it->second);
    };
    std::optional<std::string> out = take("--out");
    std::optional<std::string> stage = take("--stage");
    if (!out) {
        return usage_error("--out DIR is required");
    }
    if (!stage) {
        return usage_error("--stage FILE is required (the updater refuses a package without its stage file)");
    }
    options.out = *out;
    options.stage = *stage;
    options.radio = take("--radio");
    options.firmware = take("--firmware");
    options.resources = take("--resources");
    options.name = take("--name").value_or("");
    options.session = take("--session");

    // Without --compress the field keeps its default, None.
    if (std::optional<std::string> compress = take("--compress")) {
        if (*compress == "gzip") {
            options.compress = Compression::Gzip;
        } else if (*compress == "heatshrink") {
            options.compress = Compression::Heatshrink;
        } else {
            return usage_error("--compress " + *compress + ": expected gzip or heatshrink");
        }
        // The compressed form is made from the resources archive, so there is nothing to compress
        // without it.
        if (!options.resources) {
            return usage_error("--compress needs --resources");
        }
    }
    // The build's own target holds unless --target replaces it. The range is tested before the
    // cast, in which 256 would become 0.
    options.target = default_target;
    if (std::optional<std::string> target = take("--target")) {
        std::optional<uint64_t> value = parse_number(*target);
        if (!value || *value > 255) {
            return usage_error("--target " + *target + ": expected a number 0..255");
        }
        options.target = static_cast<uint8_t>(*value);
    }
    // Set options with an empty query mean that a package is to be built.
    return ParsedPack{std::move(options), "", 0, std::nullopt};
}

} // namespace vpack

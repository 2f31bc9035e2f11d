/*
 * Turns the argument list of vantrel-card into either a command to run or a message with an exit
 * status, without opening a file or image. A table row per command holds its operand range,
 * one-letter flags and usage text, and the loop over the arguments works from that row. The long
 * options are matched in the loop by command name, since one command takes each. Rules the table
 * cannot express, such as get -r needing a destination, are checked after the loop, when operands
 * and flags are known.
 */
#include "tools/vantrel_card/command_line.h"

#include "tools/tool_version/tool_version.h"

#include <algorithm>
#include <charconv>

namespace vcard {

const char* const CARD_HELP = R"(usage: vantrel-card COMMAND IMG [ARGUMENTS]

Card images: an MBR with the backup volume /bkp on partition 1 (256 MiB from sector 2048)
and the user volume /ext on partition 2 (the rest). Card paths begin with /bkp or /ext.

  create [--force] IMG --size MiB
                            new sparse image, both volumes exFAT, /ext labelled "Vantrel SD";
                            an existing IMG is refused (--force: replace it)
  ls [-r] IMG PATH          a folder's entries with their sizes in bytes (-r: every descendant),
                            or one file
  get IMG PATH [OUT]        copy a file out of the card (to standard output without OUT)
  get -r IMG PATH OUT       copy what the card folder PATH holds into the folder OUT
  put [-p] IMG LOCAL PATH   copy a file onto the card, replacing one of that name
                            (-p: create missing parent folders)
  put -r [-p] IMG LOCAL PATH
                            copy what the folder LOCAL holds into the card folder PATH
  rm [-r] IMG PATH          remove a file or an empty folder (-r: a folder and all it holds)
  mkdir [-p] IMG PATH       make a folder (-p: with its parents; a folder that exists is fine)
  fsck IMG                  check both volumes: our layer reads everything, then fsck.fat or
                            fsck.exfat (when installed) check the partitions
  stage IMG PKG_DIR [--session JSON]
                            copy a package folder made by vantrel-pack to /ext/<folder name>/ and
                            point /ext/.sys_update.txt at its update.json; JSON (text starting
                            with '{', else a file holding it) becomes /ext/.update_session.json
  --version                 the version and git commit of this build
  --help, -h                this text

--size and --session take their value as "--size 300" or "--size=300".

Exit status: 0 done; 1 an error (the message names the path and the reason; fsck: problems
found); 64 a usage error.
)";

namespace {

// The operand counts leave out the command name but include IMG, so "ls IMG PATH" is 2.
struct Shape {
    const char* name;
    size_t min_operands;
    size_t max_operands;
    const char* flags; // single-letter options the command takes
    const char* usage;
};

// A new command needs a row here and a branch in run() of main.cpp, whose last else treats what it
// does not name as fsck.
constexpr Shape SHAPES[] = {
    {"create", 1, 1, "", "create [--force] IMG --size MiB"},
    {"ls", 2, 2, "r", "ls [-r] IMG PATH"},
    {"get", 2, 3, "r", "get [-r] IMG PATH [OUT]"},
    {"put", 3, 3, "pr", "put [-p] [-r] IMG LOCAL PATH"},
    {"rm", 2, 2, "r", "rm [-r] IMG PATH"},
    {"mkdir", 2, 2, "p", "mkdir [-p] IMG PATH"},
    {"fsck", 1, 1, "", "fsck IMG"},
    {"stage", 2, 2, "", "stage IMG PKG_DIR [--session JSON]"},
};

// The empty command tells main to stop; the nonzero status sends the text to stderr.
ParsedCommand usage_error(const std::string& what) {
    return ParsedCommand{std::nullopt,
                         "vantrel-card: " + what + "\nTry 'vantrel-card --help' for the commands.\n",
                         EXIT_USAGE};
}

// The value of "--name VALUE" or "--name=VALUE" at arguments[*i]; false when it is missing.
bool take_value(const std::vector<std::string>& arguments, size_t* i, const std::string& name,
                std::string* value) {
    // The caller has already matched either the bare name or the name with "=", so anything
    // unequal to the name is the second form. For "--size=300" the name has 6 characters and
    // substr(7) leaves "300"; "--size=" gives an empty value, not a missing one.
    const std::string& a = arguments[*i];
    if (a != name) {
        *value = a.substr(name.size() + 1);
        return true;
    }
    if (*i + 1 == arguments.size()) {
        return false;
    }
    *value = arguments[++*i];
    // *i now stands on the value, so the caller's i++ moves past it and it is not read again as an
    // operand or option.
    return true;
}

bool parse_size(const std::string& text, uint64_t* out) {
    // from_chars skips no blanks and takes no plus sign, and the end test refuses leftovers: "300"
    // passes, "300M" stops at the M, while an empty text or a number beyond 64 bits sets ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

ParsedCommand parse_card_command(const std::vector<std::string>& arguments) {
    // This pass comes before the command is looked at, so "vantrel-card rm --help" prints the help
    // rather than an operand error.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            return ParsedCommand{std::nullopt, CARD_HELP, 0};
        }
        if (argument == "--version") {
            return ParsedCommand{std::nullopt, vtool::version_line("vantrel-card"), 0};
        }
    }
    if (arguments.empty()) {
        return ParsedCommand{std::nullopt, CARD_HELP, EXIT_USAGE};
    }
    const Shape* shape = nullptr;
    for (const Shape& s : SHAPES) {
        if (arguments[0] == s.name) {
            shape = &s;
        }
    }
    if (shape == nullptr) {
        return usage_error("unknown command '" + arguments[0] + "'");
    }
    CardCommand command;
    command.name = shape->name;
    bool size_given = false;
    bool options_end = false;
    for (size_t i = 1; i < arguments.size(); i++) {
        const std::string& a = arguments[i];
        // An empty argument and a lone "-" count as operands, as does whatever this loop meets
        // after "--".
        if (options_end || a.size() < 2 || a[0] != '-') {
            command.operands.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (command.name == "create" && (a == "--size" || a.rfind("--size=", 0) == 0)) {
            std::string value;
            if (!take_value(arguments, &i, "--size", &value)) {
                return usage_error("--size needs a size in MiB");
            }
            if (!parse_size(value, &command.size_mib)) {
                return usage_error("--size: '" + value + "' is not a whole number of MiB");
            }
            // size_mib alone cannot tell a missing --size from "--size 0", as both leave 0.
            size_given = true;
        } else if (command.name == "create" && a == "--force") {
            command.force = true;
        } else if (command.name == "stage" && (a == "--session" || a.rfind("--session=", 0) == 0)) {
            std::string value;
            if (!take_value(arguments, &i, "--session", &value)) {
                return usage_error("--session needs a JSON object or a file holding one");
            }
            command.session = value;
        } else if (a.size() == 2 && std::string(shape->flags).find(a[1]) != std::string::npos) {
            (a[1] == 'r' ? command.recursive : command.parents) = true;
        } else {
            // Joined letters such as "-pr" end here, because the flag test takes exactly two
            // characters; they are given as "-p -r".
            return usage_error("unknown option '" + a + "' for " + command.name);
        }
    }
    if (command.operands.size() < shape->min_operands || command.operands.size() > shape->max_operands) {
        return usage_error(std::string("wrong number of arguments; usage: vantrel-card ") + shape->usage);
    }
    // The table allows get 2 or 3 operands because OUT is optional for one file; the recursive
    // form has to have it.
    if (command.name == "get" && command.recursive && command.operands.size() != 3) {
        return usage_error("get -r needs OUT; usage: vantrel-card get -r IMG PATH OUT");
    }
    if (command.name == "create" && !size_given) {
        return usage_error(std::string("create needs --size; usage: vantrel-card ") + shape->usage);
    }
    return ParsedCommand{command, "", 0};
}

} // namespace vcard

#pragma once
// Command line of vantrel-card.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vcard {

struct CardCommand {
    std::string name;                   // create, ls, get, put, rm, mkdir, fsck, stage
    std::vector<std::string> operands;  // IMG first
    uint64_t size_mib = 0;              // create --size
    bool force = false;                 // create --force: replace an existing image
    bool recursive = false;             // ls -r, rm -r, get -r, put -r
    bool parents = false;               // put -p, mkdir -p
    std::optional<std::string> session; // stage --session: JSON text or a file holding it
};

struct ParsedCommand {
    std::optional<CardCommand> command; // empty: print `message` and exit with `exit_code`
    std::string message;
    int exit_code = 0;
};

constexpr int EXIT_USAGE = 64;

ParsedCommand parse_card_command(const std::vector<std::string>& arguments);
extern const char* const CARD_HELP;

} // namespace vcard

#pragma once
// Command line of vantrel-pack.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vpack {

enum class Compression { None, Gzip, Heatshrink };

struct DfuArgument {
    std::filesystem::path file;
    uint32_t address = 0;
};

struct PackOptions {
    std::filesystem::path out;
    std::vector<DfuArgument> dfu; // in the order given
    std::optional<std::filesystem::path> radio;
    std::optional<std::filesystem::path> firmware;
    std::optional<std::filesystem::path> resources;
    Compression compress = Compression::None;
    std::filesystem::path stage;
    uint8_t target = 0;
    std::string name;
    std::optional<std::string> session; // JSON text
    bool force = false;                 // --out may hold files: clear the folder first
};

// --list PKG_DIR or --verify PKG_DIR: a look at a package made before.
struct PackageQuery {
    enum class Kind { List, Verify } kind;
    std::filesystem::path dir;
};

struct ParsedPack {
    std::optional<PackOptions> options; // empty: answer `query` when set, else print `message` and exit
    std::string message;
    int exit_code = 0;
    std::optional<PackageQuery> query;
};

constexpr int EXIT_USAGE = 64;

// default_target: the hardware target the image of this build is made for.
ParsedPack parse_pack_command(const std::vector<std::string>& arguments, uint8_t default_target);
extern const char* const PACK_HELP;

} // namespace vpack

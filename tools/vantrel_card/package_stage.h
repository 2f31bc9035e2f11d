// Staging an update package on a card: the package folder under "/ext", the pointer file the updater reads
// to find the manifest, and the session file that limits what the next update installs.
#pragma once

#include "tools/card_image/card_image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vcard {

inline constexpr char POINTER_FILE[] = "/ext/.sys_update.txt";
inline constexpr char SESSION_FILE[] = "/ext/.update_session.json";
// The updater reads at most this many bytes of the pointer file as the manifest's path.
inline constexpr size_t POINTER_PATH_MAX = 255;

struct StagedFile {
    std::string path; // on the card
    uint64_t size = 0;
};

struct StagedPackage {
    std::string folder;            // "/ext/<package folder name>"
    std::string manifest;          // the path written to the pointer file
    std::vector<StagedFile> files; // the package's files, then the session file when one was written
    bool session_removed = false;  // a session file of an earlier staging was removed
};

// Copies the package folder to "/ext/<its name>/" (replacing a folder or file of that name), writes the
// session file, and then the pointer file with the manifest's path, without a line end. session: the JSON
// text of the session; without it the package's own ".update_session.json" is used when it has one, and
// otherwise a session file left on the card is removed so the update installs every part. Everything is
// checked before the card changes; a copy that fails removes the half-copied folder (and a pointer file
// naming it). Throws CardError.
StagedPackage stage_package(CardImage& card, const std::filesystem::path& package_dir,
                            const std::optional<std::string>& session);

// The session JSON given on the command line: text whose first non-blank character is '{' is the JSON
// itself, anything else names a file holding it.
std::string session_text(const std::string& argument);

} // namespace vcard

// Card paths as the device names them: "/bkp/..." on partition 1, "/ext/..." on partition 2.
#pragma once

#include <cstdint>
#include <string>

namespace vcard {

enum class Volume : uint8_t { Backup = 0, External = 1 };

struct CardPath {
    Volume volume;
    std::string text; // normalised: root, then each name after one '/', no trailing '/'
    std::string rest; // the part below the root, "" for the root itself

    bool is_root() const { return rest.empty(); }
    std::string fat_path() const; // "0:/rest" or "1:/rest"
    std::string name() const;     // last name ("bkp" or "ext" for a root)
    CardPath parent() const;      // the root's parent is the root
    CardPath child(const std::string& name) const;
};

// Throws CardError when the path is not under "/bkp" or "/ext".
CardPath parse_card_path(const std::string& path);
const char* volume_root(Volume volume);

} // namespace vcard

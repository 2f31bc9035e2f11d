/*
 * Turns path text into a volume plus the normalised names below its root, and derives further
 * paths from that pair. parse_card_path checks the root and collapses separators; parent and child
 * then rebuild text and rest together, so that both fields keep describing the same place.
 * fat_path gives that place with a drive number instead of the root.
 */
#include "tools/card_image/card_path.h"

#include "tools/card_image/card_error.h"

#include <sstream>

namespace vcard {

const char* volume_root(Volume volume) {
    return volume == Volume::Backup ? "/bkp" : "/ext";
}

CardPath parse_card_path(const std::string& path) {
    // The root is the first four bytes, followed by the end or a separator: "/extra" is no root.
    std::string root = path.substr(0, 4);
    Volume volume;
    if (root == "/bkp") {
        volume = Volume::Backup;
    } else if (root == "/ext") {
        volume = Volume::External;
    } else {
        // Only a placeholder: the cleared root makes the check below throw before it is used.
        volume = Volume::Backup;
        root.clear();
    }
    if (root.empty() || (path.size() > 4 && path[4] != '/')) {
        throw CardError(path + ": not a card path (paths begin with /bkp or /ext)");
    }
    std::string rest;
    std::stringstream names(path.substr(4));
    std::string name;
    // Empty names are dropped, so "/ext//a/b/" gives rest "a/b" and text "/ext/a/b".
    while (std::getline(names, name, '/')) {
        if (!name.empty()) {
            rest += rest.empty() ? name : "/" + name;
        }
    }
    return CardPath{volume, rest.empty() ? root : root + "/" + rest, rest};
}

std::string CardPath::fat_path() const {
    return std::to_string(static_cast<int>(volume)) + ":/" + rest;
}

std::string CardPath::name() const {
    return text.substr(text.rfind('/') + 1);
}

CardPath CardPath::parent() const {
    // "/ext/a/b" gives "/ext/a"; with no '/' left in rest, as for "/ext/a" or the root, the result
    // is the root.
    size_t cut = rest.rfind('/');
    std::string up = cut == std::string::npos ? "" : rest.substr(0, cut);
    std::string root = volume_root(volume);
    return CardPath{volume, up.empty() ? root : root + "/" + up, up};
}

CardPath CardPath::child(const std::string& name) const {
    std::string below = rest.empty() ? name : rest + "/" + name;
    return CardPath{volume, std::string(volume_root(volume)) + "/" + below, below};
}

} // namespace vcard

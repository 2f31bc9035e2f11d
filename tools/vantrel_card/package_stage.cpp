/*
 * Puts an update package on a card in two phases. The first only reads: it checks the folder, its
 * manifest, the files the manifest names, the path length and the session text, and plans the card
 * path of each entry. The second changes the card: it removes what has the package's name, copies
 * the entries, settles the session file and writes the pointer file last. A CardError during the
 * copying runs undo and is thrown again with a note, while an error in the first phase leaves the
 * card as it was.
 */
#include "tools/vantrel_card/package_stage.h"

#include "tools/vantrel_card/folder_copy.h"
#include "tools/vantrel_pack/pack_error.h"
#include "tools/vantrel_pack/package_builder.h"
#include "tools/vantrel_pack/package_json.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace vcard {

namespace {

struct PackageEntry {
    fs::path source;
    std::string card_path;
    bool directory = false;
};

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // A failed open sets only failbit and is reported; an empty file opens normally and gives an
    // empty string.
    if (!in && !in.eof()) {
        throw CardError(path.string() + ": cannot read the file");
    }
    return text;
}

// The folder's name as the user means it: "pkg/", "./pkg" and "pkg/." all name "pkg".
std::string folder_name(const fs::path& package_dir) {
    // Normalizing "pkg/." gives "pkg/", whose filename is empty, so the parent path supplies
    // "pkg". A bare "." is made absolute first and so takes the name of the current folder.
    fs::path p = fs::absolute(package_dir).lexically_normal();
    if (p.filename().empty()) {
        p = p.parent_path();
    }
    return p.filename().string();
}

std::string checked_session(const std::string& text, const std::string& source) {
    try {
        return vpack::session_json(text);
    } catch (const vpack::PackError& e) {
        std::string reason = e.what();
        // The check names the packer's option; say where this text came from instead.
        const std::string option = "--session: ";
        // Turns "--session: bad text" into "bad text"; a reason without that beginning is kept
        // whole.
        if (reason.rfind(option, 0) == 0) {
            reason = reason.substr(option.size());
        }
        throw CardError(source + ": " + reason);
    }
}

// A package whose manifest names a file it lacks would fail on the device, after the card was changed.
void check_named_files(const fs::path& manifest, const fs::path& package_dir) {
    std::vector<vpack::ManifestFileName> names;
    try {
        names = vpack::manifest_file_names(read_host_file(manifest));
    } catch (const vpack::PackError& e) {
        throw CardError(manifest.string() + ": " + e.what());
    }
    for (const vpack::ManifestFileName& named : names) {
        std::error_code ec;
        if (!fs::is_regular_file(package_dir / named.name, ec)) {
            throw CardError(manifest.string() + ": \"" + named.key + "\" names \"" + named.name +
                            "\", which is not a file in " + package_dir.string());
        }
    }
}

// After a failed copy: no half package, no session file written for it, and no pointer file naming it.
void undo(CardImage& card, const StagedPackage& staged, bool session_written) {
    try {
        // The copy may have stopped at different points, so each item is looked for before it is
        // removed.
        if (card.exists(staged.folder)) {
            card.remove(staged.folder, true);
        }
        if (session_written && card.exists(SESSION_FILE)) {
            card.remove(SESSION_FILE, false);
        }
        if (card.exists(POINTER_FILE)) {
            std::vector<uint8_t> pointer = card.read(POINTER_FILE);
            // The pointer goes only when its content equals this package's manifest path, byte for
            // byte; one naming another package stays. A pointer left by an earlier staging under
            // the same name matches too, and its folder is gone by now.
            if (std::string(pointer.begin(), pointer.end()) == staged.manifest) {
                card.remove(POINTER_FILE, false);
            }
        }
    } catch (const CardError&) {
        // The original failure is the one to report.
    }
}

} // namespace

std::string session_text(const std::string& argument) {
    size_t first = argument.find_first_not_of(" \t\r\n");
    // An object with leading blanks is returned with them, "session.json" is read as a file, and
    // an all-blank argument also goes to the file branch.
    if (first != std::string::npos && argument[first] == '{') {
        return argument;
    }
    std::error_code ec;
    if (!fs::is_regular_file(argument, ec)) {
        throw CardError(argument + ": no such session file (give a JSON object, or a file holding one)");
    }
    return read_host_file(argument);
}

StagedPackage stage_package(CardImage& card, const fs::path& package_dir,
                            const std::optional<std::string>& session) {
    std::error_code ec;
    if (!fs::is_directory(package_dir, ec)) {
        throw CardError(package_dir.string() + ": no such folder");
    }
    fs::path manifest_source = package_dir / vpack::PACKAGE_MANIFEST_NAME;
    if (!fs::is_regular_file(manifest_source, ec)) {
        throw CardError("Manifest path '" + manifest_source.string() + "' does not exist");
    }
    check_named_files(manifest_source, package_dir);

    StagedPackage staged;
    staged.folder = parse_card_path("/ext/" + folder_name(package_dir)).text;
    staged.manifest = staged.folder + "/" + vpack::PACKAGE_MANIFEST_NAME;
    // The limit counts bytes and 255 itself passes. With "/ext/" and "/update.json" taking 17, the
    // folder name has room for 238.
    if (staged.manifest.size() > POINTER_PATH_MAX) {
        throw CardError(staged.manifest + ": path too long for the pointer file (" +
                        std::to_string(staged.manifest.size()) + " bytes, the updater reads at most " +
                        std::to_string(POINTER_PATH_MAX) + ")");
    }
    std::vector<PackageEntry> entries;
    // Walking the host tree here refuses links and special files before the card changes. It lists
    // a folder before its contents, so make_dir below can go without parents.
    for (const fs::directory_entry& e : host_tree(package_dir)) {
        entries.push_back({e.path(),
                           staged.folder + "/" + e.path().lexically_relative(package_dir).generic_string(),
                           e.is_directory()});
    }

    std::optional<std::string> session_json;
    fs::path packaged_session = package_dir / vpack::PACKAGE_SESSION_NAME;
    // The session given by the caller wins over the package's own. The packaged file is still
    // copied along with the folder, as host_tree lists it like the rest.
    if (session) {
        session_json = checked_session(*session, "--session");
    } else if (fs::is_regular_file(packaged_session, ec)) {
        session_json = checked_session(read_host_file(packaged_session), packaged_session.string());
    }

    // From here on the card changes. The old folder is removed whole, so files it had and the new
    // package lacks do not stay behind.
    if (card.exists(staged.folder)) {
        card.remove(staged.folder, true);
    }
    bool session_written = false;
    try {
        card.make_dir(staged.folder, false);
        for (const PackageEntry& e : entries) {
            if (e.directory) {
                card.make_dir(e.card_path, false);
                continue;
            }
            std::ifstream in(e.source, std::ios::binary);
            if (!in) {
                throw CardError(e.source.string() + ": cannot read the file");
            }
            card.write(e.card_path, in, false);
            staged.files.push_back({e.card_path, fs::file_size(e.source)});
        }
        if (session_json) {
            card.write(
                SESSION_FILE,
                std::span(reinterpret_cast<const uint8_t*>(session_json->data()), session_json->size()),
                false);
            session_written = true;
            staged.files.push_back({SESSION_FILE, session_json->size()});
        } else if (card.exists(SESSION_FILE)) {
            card.remove(SESSION_FILE, false);
            staged.session_removed = true;
        }
        // An error here is reworded and thrown from the inner handler, so the outer one catches it
        // and runs undo too.
        try {
            card.write(
                POINTER_FILE,
                std::span(reinterpret_cast<const uint8_t*>(staged.manifest.data()), staged.manifest.size()),
                false);
        } catch (const CardError& e) {
            throw CardError(std::string("Failed to write to pointer file ") + POINTER_FILE + ": " + e.what());
        }
    } catch (const CardError& e) {
        // undo swallows its own CardErrors, so the reason thrown below is that of the copy.
        undo(card, staged, session_written);
        throw CardError(std::string(e.what()) + " (nothing staged: " + staged.folder + " removed)");
    }
    return staged;
}

} // namespace vcard

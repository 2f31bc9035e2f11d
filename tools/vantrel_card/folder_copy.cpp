/*
 * Copies folder trees between the host and a card image, one entry at a time. Both directions
 * first take the full listing and then walk it, making folders and streaming files under the same
 * relative path on the other side. A failure part way throws and leaves what was copied so far.
 */
#include "tools/vantrel_card/folder_copy.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace vcard {
namespace {

void collect(const fs::path& dir, std::vector<fs::directory_entry>& out) {
    std::vector<fs::directory_entry> entries(fs::directory_iterator(dir), fs::directory_iterator{});
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& e : entries) {
        // is_directory follows links, so the link test is what keeps a link to a folder from being
        // walked.
        if (e.is_symlink() || !(e.is_directory() || e.is_regular_file())) {
            throw CardError(e.path().string() + ": not a regular file or folder");
        }
        // Added before the recursion, so put_folder makes a folder on the card before it writes
        // the files inside.
        out.push_back(e);
        if (e.is_directory()) {
            collect(e.path(), out);
        }
    }
}

} // namespace

std::vector<fs::directory_entry> host_tree(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    collect(dir, entries);
    return entries;
}

void put_folder(CardImage& card, const fs::path& local_dir, const std::string& card_dir, bool parents) {
    std::error_code ec;
    if (!fs::is_directory(local_dir, ec)) {
        throw CardError(local_dir.string() + ": no such folder");
    }
    std::vector<fs::directory_entry> entries = host_tree(local_dir);
    // A folder that already exists is passed with parents on, the form in which make_dir accepts
    // one.
    card.make_dir(card_dir, parents || card.exists(card_dir));
    for (const fs::directory_entry& e : entries) {
        // With local_dir "a" and card_dir "/ext/b", the entry "a/c/d.txt" becomes
        // "/ext/b/c/d.txt".
        std::string card_path = card_dir + "/" + e.path().lexically_relative(local_dir).generic_string();
        if (e.is_directory()) {
            card.make_dir(card_path, true);
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        if (!in) {
            throw CardError(e.path().string() + ": cannot read the file");
        }
        card.write(card_path, in, false);
    }
}

void get_folder(const CardImage& card, const std::string& card_dir, const fs::path& out_dir) {
    std::vector<CardEntry> entries = card.list(card_dir, true);
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    // The error of create_directories is not used; what counts is whether a folder stands there
    // now.
    if (!fs::is_directory(out_dir, ec)) {
        throw CardError(out_dir.string() + ": cannot create the folder");
    }
    for (const CardEntry& e : entries) {
        fs::path local = out_dir / e.path;
        if (e.directory) {
            fs::create_directories(local, ec);
            continue;
        }
        std::ofstream out(local, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw CardError(local.string() + ": cannot create the file");
        }
        card.read(card_dir + "/" + e.path, out);
        // Closing flushes the buffer, so a full disk shows in the stream state tested next.
        out.close();
        if (!out) {
            throw CardError(local.string() + ": cannot write the file");
        }
    }
}

} // namespace vcard

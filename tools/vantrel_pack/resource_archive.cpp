/*
 * Walks a folder into a sorted list of entries, renders that list as the Manifest's text, and
 * packs text and entries into one tar stream. The list is the link between the steps: its order is
 * the order of the Manifest's lines and of the archive. Files are read twice, first for their size
 * and MD5 and again when they are packed, so the folder must stay unchanged in between or the
 * Manifest no longer describes the contents.
 */
#include "tools/vantrel_pack/resource_archive.h"

#include "tools/vantrel_pack/file_io.h"
#include "tools/vantrel_pack/md5.h"
#include "tools/vantrel_pack/pack_error.h"
#include "tools/vantrel_pack/ustar_writer.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vpack {
namespace {

// The Manifest reader trims each line of these at its end and splits lines at line feeds.
void check_manifest_name(const fs::path& source, const std::string& name) {
    if (name.find_first_of("\n\r") != std::string::npos) {
        throw PackError(source.string() + ": a line break in a resource name cannot go into the Manifest");
    }
    // A name of blanks alone gives npos here and is refused too. For "a " the last other character
    // is at 0, not at size - 1 = 1, so it throws.
    if (name.find_last_not_of(" \t") != name.size() - 1) {
        throw PackError(source.string() +
                        ": blanks at the end of a resource name cannot go into the Manifest");
    }
}

} // namespace

std::vector<ResourceEntry> collect_resources(const fs::path& dir) {
    if (!fs::is_directory(dir)) {
        throw PackError(dir.string() + ": not a folder");
    }
    std::vector<fs::path> relative_paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        relative_paths.push_back(entry.path().lexically_relative(dir));
    }
    // Path order compares level by level, so a folder comes right before its contents.
    std::sort(relative_paths.begin(), relative_paths.end());

    std::vector<ResourceEntry> entries;
    for (const fs::path& relative : relative_paths) {
        ResourceEntry entry;
        entry.source = dir / relative;
        entry.name = relative.generic_string();
        check_manifest_name(entry.source, entry.name);
        // symlink_status does not follow links, so a link reaches the last branch and is refused
        // instead of being packed as its target.
        fs::file_status status = fs::symlink_status(entry.source);
        if (fs::is_directory(status)) {
            entry.directory = true;
        } else if (fs::is_regular_file(status)) {
            // The name is the whole relative path, so a "Manifest" in a subfolder passes.
            if (entry.name == RESOURCE_MANIFEST_NAME) {
                throw PackError(entry.source.string() + ": the archive's own Manifest takes this name");
            }
            std::vector<uint8_t> data = read_file(entry.source);
            Md5 md5;
            md5.update(data);
            entry.size = data.size();
            entry.md5 = md5_hex(md5.finish());
        } else {
            throw PackError(entry.source.string() + ": only folders and regular files can be resources");
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string resource_manifest_text(const std::vector<ResourceEntry>& entries, int64_t timestamp) {
    std::string text = std::string("V:") + RESOURCE_MANIFEST_VERSION + "\n";
    text += "T:" + std::to_string(timestamp) + "\n";
    for (const ResourceEntry& entry : entries) {
        if (entry.directory) {
            text += "D:" + entry.name + "\n";
        } else {
            // The name comes last, after a fixed number of colons, so a colon inside the name can
            // still be told from a separator.
            text += "F:" + entry.md5 + ":" + std::to_string(entry.size) + ":" + entry.name + "\n";
        }
    }
    return text;
}

void write_resource_tar(const std::vector<ResourceEntry>& entries, const std::string& manifest,
                        int64_t timestamp, std::ostream& out) {
    UstarWriter tar(out, timestamp);
    tar.add_file(RESOURCE_MANIFEST_NAME,
                 std::span(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()));
    for (const ResourceEntry& entry : entries) {
        if (entry.directory) {
            tar.add_directory(entry.name);
        } else {
            // Contents are loaded one file at a time, so memory holds the largest file at most,
            // not the whole tree.
            tar.add_file(entry.name, read_file(entry.source));
        }
    }
    tar.finish();
}

} // namespace vpack

#pragma once
// The resources archive: a folder's tree as a ustar archive with the resource Manifest at its root. The
// Manifest lists a version, a timestamp, every folder (parents before their children) and every file with
// its MD5 and size, paths relative to the card's "/ext".

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace vpack {

inline constexpr char RESOURCE_MANIFEST_NAME[] = "Manifest";
inline constexpr char RESOURCE_MANIFEST_VERSION[] = "1";

struct ResourceEntry {
    std::string name; // relative to the folder, "/" between levels
    bool directory = false;
    std::filesystem::path source;
    uint64_t size = 0;
    std::string md5; // 32 lower-case hexadecimal digits (files)
};

// Every folder and regular file below dir, each folder before what it holds. Throws PackError on a symbolic
// link or special file, on a name the Manifest cannot carry (a line break, blanks at its end) and on a
// "Manifest" of the folder's own at its root.
std::vector<ResourceEntry> collect_resources(const std::filesystem::path& dir);

// The Manifest's lines, each ended by a line feed.
std::string resource_manifest_text(const std::vector<ResourceEntry>& entries, int64_t timestamp);

// The archive: the Manifest first, then the entries in order; every entry's time is timestamp.
void write_resource_tar(const std::vector<ResourceEntry>& entries, const std::string& manifest,
                        int64_t timestamp, std::ostream& out);

} // namespace vpack

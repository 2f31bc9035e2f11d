#pragma once
// The folders and files of a tar archive, read by their headers (ustar or GNU, long names included), with
// their names as they land in the folder they unpack into: "." components dropped, ".." resolved.

#include <cstdint>
#include <string>
#include <vector>

namespace vsweep {

struct TarEntry {
    std::string path; // "a/b.txt", relative to the destination
    bool directory = false;
    std::vector<uint8_t> data;
};

// Entries of other types (links, devices) and names that resolve to the destination itself are left out.
// Throws SweepError for an archive cut short.
std::vector<TarEntry> tar_entries(const std::vector<uint8_t>& archive);

} // namespace vsweep

/*
 * Walks a tar archive in memory, header by header, and collects its folders and regular files with
 * cleaned paths. A header gives the size that locates the next one, and a GNU long name is held
 * back until the entry it belongs to. The walk stops at an all-zero block or when no full header
 * is left.
 */
#include "tools/vantrel_sweep/tar_entries.h"

#include "tools/vantrel_sweep/sweep_error.h"

#include <algorithm>
#include <cstring>

namespace vsweep {
namespace {

constexpr size_t kBlock = 512;

// A name that fills its whole field has no terminating zero, so the length is bounded by the field
// size.
std::string field(const uint8_t* header, size_t at, size_t size) {
    const char* start = reinterpret_cast<const char*>(header + at);
    return std::string(start, ::strnlen(start, size));
}

// Stops at the first byte that is not an octal digit, such as the closing zero or space:
// "00000001750" gives 1000.
uint64_t octal(const uint8_t* header, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = at; i < at + size && header[i] >= '0' && header[i] <= '7'; ++i)
        value = value * 8 + (header[i] - '0');
    return value;
}

// Splits at both kinds of slash: "./a//b/../c.txt" becomes "a/c.txt". A ".." with nothing left to
// remove is dropped, so the path cannot climb above the destination.
std::string resolved(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = std::min(name.find_first_of("/\\", start), name.size());
        std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string& part : parts)
        path += (path.empty() ? "" : "/") + part;
    return path;
}

} // namespace

std::vector<TarEntry> tar_entries(const std::vector<uint8_t>& archive) {
    std::vector<TarEntry> entries;
    std::string long_name;
    for (size_t at = 0; at + kBlock <= archive.size();) {
        const uint8_t* header = archive.data() + at;
        if (std::all_of(header, header + kBlock, [](uint8_t b) { return b == 0; }))
            break;
        uint64_t size = octal(header, 124, 12);
        char type = static_cast<char>(header[156]);
        size_t data = at + kBlock;
        if (data + size > archive.size())
            throw SweepError("the archive ends inside the entry at byte " + std::to_string(at));
        // Data is padded to whole blocks: 1000 bytes take up 1024. at already points to the next
        // header here, so the continue statements below are enough to skip an entry.
        at = data + (size + kBlock - 1) / kBlock * kBlock;
        if (type == 'L') {
            long_name.assign(reinterpret_cast<const char*>(archive.data() + data), size);
            // Drops the terminating zero stored with the long name.
            long_name.resize(::strnlen(long_name.c_str(), long_name.size()));
            continue;
        }
        std::string name = field(header, 0, 100);
        std::string prefix = std::memcmp(header + 257, "ustar", 5) == 0 ? field(header, 345, 155) : "";
        if (!long_name.empty())
            name = long_name;
        else if (!prefix.empty())
            name = prefix + "/" + name;
        // Cleared even if this entry is then skipped, so that the name cannot pass to a later one.
        long_name.clear();
        std::string path = resolved(name);
        bool directory = type == '5';
        // Older archives mark a regular file with a zero byte instead of '0'.
        if (path.empty() || (!directory && type != '0' && type != '\0'))
            continue;
        TarEntry entry{path, directory, {}};
        if (!directory)
            entry.data.assign(archive.begin() + data, archive.begin() + data + size);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace vsweep

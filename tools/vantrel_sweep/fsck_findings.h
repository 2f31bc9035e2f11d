#pragma once
// What fsck.fat -n or fsck.exfat -n said about a volume, sorted into leaked clusters (harmless after a power
// cut: space lost until the next check) and everything worse.

#include <cstdint>
#include <string>
#include <vector>

namespace vsweep {

struct FsckFindings {
    uint64_t leaked_clusters = 0;
    std::vector<std::string> worse; // the checker's lines that are more than leaks
};

FsckFindings sort_fsck_output(const std::string& output);

} // namespace vsweep

#pragma once
// Reads back a DfuSe file as the updater walks it: its CRC, its targets and their elements.

#include <cstdint>
#include <string>
#include <vector>

namespace vpack {

struct DfuElementInfo {
    uint32_t address;
    uint32_t size;
    size_t offset = 0; // of its data in the file
};

struct DfuTargetInfo {
    std::string name;
    unsigned alternate = 0;
    std::vector<DfuElementInfo> elements;
};

struct DfuContents {
    bool dfuse = false;  // the "DfuSe" prefix is there
    bool crc_ok = false; // the CRC-32 of the whole file is the suffix's residue
    std::vector<DfuTargetInfo> targets;
    std::string cut_short; // where the file ended before its headers said, else empty
};

DfuContents read_dfuse(const std::vector<uint8_t>& file);

} // namespace vpack

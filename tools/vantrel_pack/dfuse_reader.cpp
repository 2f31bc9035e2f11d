/*
 * Walks a DfuSe file held in memory and collects what its headers say, with offsets in place of
 * the element data. read_dfuse moves one position over each target prefix and element header and
 * stops where a header no longer fits, keeping what it has found. A wrong CRC is only recorded;
 * the walk goes on.
 */
#include "tools/vantrel_pack/dfuse_reader.h"

#include "tools/vantrel_pack/dfuse_writer.h"

#include <zlib.h>

#include <cstring>

namespace vpack {
namespace {

// The caller must have checked that four bytes from this position exist.
uint32_t le32(const std::vector<uint8_t>& data, size_t at) {
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
           uint32_t{data[at + 3]} << 24;
}

} // namespace

DfuContents read_dfuse(const std::vector<uint8_t>& file) {
    DfuContents contents;
    contents.dfuse =
        file.size() >= DFU_PREFIX_SIZE + DFU_SUFFIX_SIZE && std::memcmp(file.data(), "DfuSe", 5) == 0;
    if (!contents.dfuse) {
        return contents;
    }
    // The stored CRC is the register without its final inversion. Running the CRC over it brings
    // the register to 0, which zlib inverts to 0xFFFFFFFF.
    contents.crc_ok = ::crc32(0, file.data(), static_cast<uInt>(file.size())) == 0xFFFFFFFFu;
    unsigned targets = file[10];
    size_t at = DFU_PREFIX_SIZE;
    for (unsigned t = 0; t < targets; ++t) {
        if (at + DFU_TARGET_PREFIX_SIZE > file.size()) {
            contents.cut_short = "target " + std::to_string(t);
            return contents;
        }
        DfuTargetInfo target;
        target.alternate = file[at + 6];
        // The name field is 255 bytes and may be full, with no null at its end.
        target.name.assign(reinterpret_cast<const char*>(&file[at + 11]),
                           ::strnlen(reinterpret_cast<const char*>(&file[at + 11]), 255));
        // The count follows signature 6, alternate 1, named flag 4, name 255 and size 4: offset
        // 270.
        uint32_t elements = le32(file, at + 270);
        at += DFU_TARGET_PREFIX_SIZE;
        for (uint32_t e = 0; e < elements; ++e) {
            if (at + DFU_ELEMENT_HEADER_SIZE > file.size()) {
                contents.targets.push_back(target);
                contents.cut_short = "target " + std::to_string(t) + " element " + std::to_string(e);
                return contents;
            }
            target.elements.push_back({le32(file, at), le32(file, at + 4), at + DFU_ELEMENT_HEADER_SIZE});
            at += DFU_ELEMENT_HEADER_SIZE + target.elements.back().size;
        }
        contents.targets.push_back(target);
    }
    return contents;
}

} // namespace vpack

#pragma once

// Walks a whole archive the way the system's unpacking does, collecting every entry.

#include "platform/microtar/microtar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

struct TarEntry {
    std::string name;
    std::string linkname;
    uint32_t type;
    uint32_t mode;
    uint64_t size;
    int64_t mtime;
    std::vector<uint8_t> data;
};

struct TarWalk {
    std::vector<TarEntry> entries;
    int32_t end; // the code that stopped the walk: MTAR_ENULLRECORD for a whole archive
};

// Rewinds, then reads every header and all of its data in chunks of chunk bytes.
TarWalk tar_walk(mtar_t* tar, uint32_t chunk = 16384);

} // namespace vantrel::test

// The tar reader on any archive, walked as the system's unpacking walks it: once in large reads from a source
// that gives everything asked, once in small reads from a source that gives at most a few bytes a call. The
// first byte picks the small sizes; the rest is the archive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/platform/microtar/memory_source.h"
#include "tests/platform/microtar/tar_walk.h"

namespace {

void walk(const std::vector<uint8_t>& archive, uint32_t max_read, uint32_t chunk) {
    vantrel::test::MemorySource source(archive, max_read);
    mtar_t tar;
    mtar_init(&tar, &vantrel::test::MemorySource::OPS, &source);
    vantrel::test::tar_walk(&tar, chunk);
    mtar_close(&tar);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> archive(data + 1, data + size);
    walk(archive, UINT32_MAX, 16384);
    walk(archive, 1 + data[0] % 16, 1 + data[0] / 16);
    return 0;
}

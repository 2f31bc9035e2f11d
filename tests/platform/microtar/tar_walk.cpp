/*
 * Steps through an archive by header, data and next until one of those calls returns something
 * other than MTAR_ESUCCESS, then returns that code together with the entries gathered up to there.
 */
#include "tests/platform/microtar/tar_walk.h"

namespace vantrel::test {

TarWalk tar_walk(mtar_t* tar, uint32_t chunk) {
    TarWalk walk{{}, mtar_rewind(tar)};
    mtar_header_t header;
    while (walk.end == MTAR_ESUCCESS && (walk.end = mtar_read_header(tar, &header)) == MTAR_ESUCCESS) {
        TarEntry entry{header.name, header.linkname, header.type, header.mode, header.size, header.mtime, {}};
        std::vector<uint8_t> buffer(chunk);
        while (mtar_data_remaining(tar) > 0) {
            int32_t count = mtar_read_data(tar, buffer.data(), chunk);
            if (count <= 0) {
                // Zero bytes while data remains means no progress, so it counts as a failure; the
                // entry is still kept below with the bytes it has.
                walk.end = count == 0 ? MTAR_EFAILURE : count;
                break;
            }
            entry.data.insert(entry.data.end(), buffer.begin(), buffer.begin() + count);
        }
        walk.entries.push_back(std::move(entry));
        if (walk.end == MTAR_ESUCCESS) {
            walk.end = mtar_next(tar);
        }
    }
    return walk;
}

} // namespace vantrel::test

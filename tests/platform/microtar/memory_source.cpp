/*
 * Serves a byte vector through the mtar_ops callbacks, keeping a read position that reads advance
 * and seeks replace. Tests can cap read lengths or make reads and seeks fail, then look at the
 * recorded calls.
 */
#include "tests/platform/microtar/memory_source.h"

#include <algorithm>
#include <cstring>

namespace vantrel::test {

const mtar_ops MemorySource::OPS = {&MemorySource::read, &MemorySource::write, &MemorySource::seek,
                                    &MemorySource::close};

MemorySource::MemorySource(std::vector<uint8_t> bytes, uint32_t max_read)
    : bytes_(std::move(bytes)), max_read_(max_read) {}

int32_t MemorySource::read(void* stream, void* data, uint32_t size) {
    auto* self = static_cast<MemorySource*>(stream);
    // Checked only where a read starts: one that begins before the limit may run past it, and the
    // next one fails.
    if (self->position_ >= self->fail_reads_after_) {
        return MTAR_EREADFAIL;
    }
    // A seek may land beyond the end; without this test the unsigned subtraction would wrap. Such
    // a read returns 0.
    uint64_t left = self->position_ < self->bytes_.size() ? self->bytes_.size() - self->position_ : 0;
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>({size, self->max_read_, left}));
    std::memcpy(data, self->bytes_.data() + self->position_, count);
    self->position_ += count;
    return static_cast<int32_t>(count);
}

int32_t MemorySource::write(void*, const void*, uint32_t) {
    return MTAR_EWRITEFAIL;
}

int32_t MemorySource::seek(void* stream, uint64_t offset) {
    auto* self = static_cast<MemorySource*>(stream);
    // Recorded before the failure check, so refused seeks are listed too.
    self->seeks_.push_back(offset);
    if (self->fail_seeks_) {
        return MTAR_ESEEKFAIL;
    }
    self->position_ = offset;
    return 0;
}

int32_t MemorySource::close(void* stream) {
    static_cast<MemorySource*>(stream)->closed_ = true;
    return 0;
}

} // namespace vantrel::test

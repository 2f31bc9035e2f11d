#pragma once

// A tar byte source over bytes in memory, for mtar_init, that records how it is used and can fail.

#include "platform/microtar/microtar.h"

#include <cstdint>
#include <vector>

namespace vantrel::test {

class MemorySource {
  public:
    explicit MemorySource(std::vector<uint8_t> bytes, uint32_t max_read = UINT32_MAX);

    static const mtar_ops OPS;

    // Seeks asked for, in order.
    const std::vector<uint64_t>& seeks() const { return seeks_; }
    bool closed() const { return closed_; }
    // From then on, reads (or seeks) fail with MTAR_EREADFAIL (MTAR_ESEEKFAIL).
    void fail_reads_after(uint64_t position) { fail_reads_after_ = position; }
    void fail_seeks() { fail_seeks_ = true; }

  private:
    static int32_t read(void* stream, void* data, uint32_t size);
    static int32_t write(void* stream, const void* data, uint32_t size);
    static int32_t seek(void* stream, uint64_t offset);
    static int32_t close(void* stream);

    std::vector<uint8_t> bytes_;
    uint32_t max_read_;
    uint64_t position_ = 0;
    uint64_t fail_reads_after_ = UINT64_MAX;
    bool fail_seeks_ = false;
    bool closed_ = false;
    std::vector<uint64_t> seeks_;
};

} // namespace vantrel::test

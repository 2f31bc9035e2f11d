#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

// Appends bit fields, most significant bit first; the last byte is padded with zeros.
class BitWriter {
  public:
    void put(uint32_t value, int width);
    std::vector<uint8_t> finish() &&;

  private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int used_ = 0; // bits of current_ filled
};

} // namespace vantrel

/*
 * Packs bit fields into bytes through a one-byte buffer that is appended to the vector whenever it
 * holds eight bits.
 */
#include "tools/heatshrink_encoder/bit_writer.h"

namespace vantrel {

void BitWriter::put(uint32_t value, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
        current_ = static_cast<uint8_t>((current_ << 1) | ((value >> bit) & 1u));
        if (++used_ == 8) {
            bytes_.push_back(current_);
            current_ = 0;
            used_ = 0;
        }
    }
}

std::vector<uint8_t> BitWriter::finish() && {
    if (used_ > 0) {
        // Moves the filled bits to the top: 101 with used_ at 3 becomes 10100000.
        bytes_.push_back(static_cast<uint8_t>(current_ << (8 - used_)));
    }
    return std::move(bytes_);
}

} // namespace vantrel

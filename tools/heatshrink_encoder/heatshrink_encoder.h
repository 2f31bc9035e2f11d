#pragma once

// Host-side heatshrink encoder: makes the streams that platform/heatshrink decodes (see the format notes
// in platform/heatshrink/heatshrink_decoder.h). Greedy matching over hash chains.

#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

// Encodes input for a window of 2^window_bits bytes (4..15) and references of up to 2^lookahead_bits bytes
// (3..window_bits - 1). Throws std::invalid_argument for sizes out of range.
std::vector<uint8_t> heatshrink_encode(std::span<const uint8_t> input, int window_bits, int lookahead_bits);

} // namespace vantrel

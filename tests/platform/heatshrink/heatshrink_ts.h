#pragma once

// Runs heatshrink-ts (an independent heatshrink decoder, installed by scripts/setup.sh) on many streams in
// one node process.

#include <cstdint>
#include <vector>

namespace vantrel::test {

struct HeatshrinkStream {
    int window_bits;
    int lookahead_bits;
    std::vector<uint8_t> bytes;
};

// The decoded output of every stream, in order. Throws std::runtime_error when node fails.
std::vector<std::vector<uint8_t>> heatshrink_ts_decode(const std::vector<HeatshrinkStream>& streams);

} // namespace vantrel::test

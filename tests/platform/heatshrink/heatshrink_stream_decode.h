#pragma once

// Drives platform/heatshrink over a whole stream, as the system's decoder read loop does.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::test {

struct DecodeChunks {
    size_t input_buffer = 1024; // the decoder's input buffer
    size_t sink = 4096;         // bytes offered per sink call
    size_t poll = 4096;         // output room per poll call
};

// Decodes stream completely; throws std::runtime_error on an unexpected decoder result.
std::vector<uint8_t> heatshrink_stream_decode(std::span<const uint8_t> stream, int window_bits,
                                              int lookahead_bits, DecodeChunks chunks = {});

} // namespace vantrel::test

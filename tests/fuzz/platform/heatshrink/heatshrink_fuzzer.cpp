// The heatshrink decoder on any stream: the first byte picks the window, the second the look-ahead, the third
// the sizes the read loop takes its bytes in; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "tests/platform/heatshrink/heatshrink_stream_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    int window = 4 + data[0] % 12;
    int lookahead = 3 + data[1] % (window - 3);
    vantrel::test::DecodeChunks chunks{1u + data[2] % 64u * 32u, 1u + data[2] / 4u % 16u * 97u,
                                       1u + data[2] % 8u * 611u};
    try {
        vantrel::test::heatshrink_stream_decode({data + 3, size - 3}, window, lookahead, chunks);
    } catch (const std::runtime_error&) {
        __builtin_trap(); // the decoder answered what it never should
    }
    return 0;
}

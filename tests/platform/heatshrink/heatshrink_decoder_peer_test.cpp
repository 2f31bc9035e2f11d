#include "tests/platform/heatshrink/heatshrink_stream_decode.h"
#include "tests/platform/heatshrink/heatshrink_ts.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vantrel::test {
namespace {

// Every byte string is a valid heatshrink stream, so our decoder and heatshrink-ts must agree on random
// bytes for every window and look-ahead, with no encoder involved.
TEST(HeatshrinkDecoderPeer, AgreesWithHeatshrinkTsOnRandomStreams) {
    std::mt19937 random(20240611);
    std::vector<HeatshrinkStream> streams;
    for (int window = 4; window <= 15; ++window) {
        for (int lookahead = 3; lookahead < window; ++lookahead) {
            for (size_t size : {1u, 2u, 3u, 5u, 64u, 333u}) {
                std::vector<uint8_t> bytes(size);
                for (uint8_t& byte : bytes) {
                    byte = static_cast<uint8_t>(random());
                }
                streams.push_back({window, lookahead, bytes});
            }
        }
    }
    const std::vector<std::vector<uint8_t>> expected = heatshrink_ts_decode(streams);
    for (size_t i = 0; i < streams.size(); ++i) {
        const HeatshrinkStream& stream = streams[i];
        EXPECT_EQ(heatshrink_stream_decode(stream.bytes, stream.window_bits, stream.lookahead_bits),
                  expected[i])
            << "window " << stream.window_bits << " look-ahead " << stream.lookahead_bits << " stream of "
            << stream.bytes.size() << " bytes";
    }
}

} // namespace
} // namespace vantrel::test

/*
 * Encodes each sample input with every allowed pair of window and look-ahead, then has the
 * independent decoder unpack all the streams in one call. Streams, inputs and labels grow
 * together, so one index ties a decoded result to its source and its name.
 */
#include "tools/heatshrink_encoder/heatshrink_encoder.h"
#include "tests/platform/heatshrink/heatshrink_ts.h"
#include "tests/tools/heatshrink_encoder/encoder_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::test {
namespace {

// heatshrink-ts, an independent decoder, certifies our encoder: it must give back every input for every
// window and look-ahead.
TEST(HeatshrinkEncoderPeer, HeatshrinkTsDecodesOurStreamsBackToTheInput) {
    std::vector<HeatshrinkStream> streams;
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<std::string> labels;
    for (int window = 4; window <= 15; ++window) {
        for (const EncoderInput& input : encoder_inputs(window)) {
            // The look-ahead stays below the window: window 4 allows only 3, window 15 allows 3 to
            // 14. That makes 78 pairs, each with six inputs.
            for (int lookahead = 3; lookahead < window; ++lookahead) {
                streams.push_back({window, lookahead, heatshrink_encode(input.bytes, window, lookahead)});
                inputs.push_back(input.bytes);
                labels.push_back(input.name + " window " + std::to_string(window) + " look-ahead " +
                                 std::to_string(lookahead));
            }
        }
    }
    const std::vector<std::vector<uint8_t>> decoded = heatshrink_ts_decode(streams);
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(decoded[i], inputs[i]) << labels[i];
    }
}

} // namespace
} // namespace vantrel::test

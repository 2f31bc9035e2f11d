/*
 * Checks the encoder by sending inputs through it and then through the stream decoder, once for
 * each window and lookahead pair from a generated list. Further tests cover what a round trip
 * can't show: how small repetitive data becomes, the exact bytes of one short stream, and the
 * refusal of sizes outside the range. The decoder is given the same two sizes as the encoder,
 * because the stream doesn't carry them.
 */
#include "tools/heatshrink_encoder/heatshrink_encoder.h"
#include "tests/platform/heatshrink/heatshrink_stream_decode.h"
#include "tests/tools/heatshrink_encoder/encoder_inputs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::test {
namespace {

struct SizePair {
    int window_bits;
    int lookahead_bits;
};

// A window of w bits pairs with the lookaheads 3 to w - 1, so window 4 gives one pair and window
// 15 gives twelve: 78 pairs in all.
std::vector<SizePair> every_size_pair() {
    std::vector<SizePair> pairs;
    for (int window = 4; window <= 15; ++window) {
        for (int lookahead = 3; lookahead < window; ++lookahead) {
            pairs.push_back({window, lookahead});
        }
    }
    return pairs;
}

class HeatshrinkEncoderRoundTrip : public ::testing::TestWithParam<SizePair> {};

TEST_P(HeatshrinkEncoderRoundTrip, OurDecoderGivesBackTheInput) {
    const auto [window, lookahead] = GetParam();
    for (const EncoderInput& input : encoder_inputs(window)) {
        const std::vector<uint8_t> encoded = heatshrink_encode(input.bytes, window, lookahead);
        EXPECT_EQ(heatshrink_stream_decode(encoded, window, lookahead), input.bytes) << input.name;
        // Never worse than all literals: 9 bits per byte, rounded up.
        EXPECT_LE(encoded.size(), (input.bytes.size() * 9 + 7) / 8) << input.name;
    }
}

INSTANTIATE_TEST_SUITE_P(EverySize, HeatshrinkEncoderRoundTrip, ::testing::ValuesIn(every_size_pair()),
                         [](const auto& info) {
                             return "w" + std::to_string(info.param.window_bits) + "_l" +
                                    std::to_string(info.param.lookahead_bits);
                         });

TEST(HeatshrinkEncoder, CompressesRepetitiveData) {
    // 65536 / 16384 = 4 references of 1 + 15 + 14 bits make 120 bits, or 15 bytes, which leaves a
    // little room below the limit.
    const std::vector<uint8_t> zeros(65536, 0);
    // 2^14-byte references over the zero-filled window: a handful of 30-bit commands.
    EXPECT_LE(heatshrink_encode(zeros, 15, 14).size(), 20u);
    for (const EncoderInput& input : encoder_inputs(11)) {
        if (input.name == "text") {
            EXPECT_LT(heatshrink_encode(input.bytes, 11, 4).size(), input.bytes.size() / 3);
        }
    }
}

TEST(HeatshrinkEncoder, EncodesTheKnownExampleAsTheReferenceStreamDoes) {
    const std::vector<uint8_t> text{'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B'};
    // The bits are 1 and 'A', 1 and 'B', then 0 with index 1 (distance 2) in 8 bits and count 5
    // (length 6) in 4 bits. That is 9 + 9 + 13 = 31 bits, and one zero bit pads the last byte.
    EXPECT_EQ(heatshrink_encode(text, 8, 4), (std::vector<uint8_t>{0xa0, 0xd0, 0x80, 0x2a}));
}

TEST(HeatshrinkEncoder, RefusesSizesOutOfRange) {
    const std::vector<uint8_t> input{1, 2, 3};
    // In order: window below 4, window above 15, lookahead below 3, then lookahead equal to the
    // window at two sizes.
    for (auto [window, lookahead] : {std::pair{3, 2}, {16, 8}, {8, 2}, {8, 8}, {4, 4}}) {
        EXPECT_THROW(heatshrink_encode(input, window, lookahead), std::invalid_argument)
            << window << "/" << lookahead;
    }
}

} // namespace
} // namespace vantrel::test

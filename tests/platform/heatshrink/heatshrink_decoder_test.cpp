/*
 * Checks the heatshrink decoder against streams built by hand, and against itself under different
 * call sizes. The format tests pack commands bit by bit and decode them through the shared stream
 * helper, which hides the call sequence. The tests of single calls use the sink, poll and finish
 * functions directly, because their result codes and partial counts are what matters there. The
 * parameterised suite at the end compares small buffers with one large pass over the same bytes.
 */
#include "platform/heatshrink/heatshrink_decoder.h"
#include "tests/platform/heatshrink/heatshrink_stream_decode.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vantrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Lets unique_ptr free the decoder even when an ASSERT leaves the test early. A refused allocation
// needs no special case, since unique_ptr does not call its deleter on null.
struct DecoderDeleter {
    void operator()(HeatshrinkDecoder* decoder) const { heatshrink_decoder_free(decoder); }
};
using DecoderPtr = std::unique_ptr<HeatshrinkDecoder, DecoderDeleter>;

// Packs fields most significant bit first, zero-padding the last byte.
class Bits {
  public:
    Bits& literal(uint8_t byte) { return put(1, 1).put(byte, 8); }
    // Both fields are stored as one less than their meaning: index 15 is offset 16, and count 3 is
    // length 4.
    Bits& reference(uint32_t index, uint32_t count, int window_bits, int lookahead_bits) {
        return put(0, 1).put(index, window_bits).put(count, lookahead_bits);
    }
    // Bits fill each byte from the top, and a new zero byte is added whenever used_ reaches a
    // multiple of 8. A literal 'a' is tag 1 and then 01100001, which packs to 0xB0 0x80 with seven
    // padding bits.
    Bits& put(uint32_t value, int width) {
        for (int bit = width - 1; bit >= 0; --bit) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() |= static_cast<uint8_t>(((value >> bit) & 1u) << (7 - used_ % 8));
            ++used_;
        }
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    int used_ = 0;
};

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The explicit seed makes a failing stream come out the same on each run.
Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

// The 32 bits split into literal 'A' (9 bits), literal 'B' (9), a reference with index 1 and count
// 5 (13) and one padding bit. Offset 2 with length 6 turns "AB" into "ABABABAB".
TEST(HeatshrinkDecoder, DecodesTheKnownExample) {
    EXPECT_EQ(heatshrink_stream_decode(Bytes{0xa0, 0xd0, 0x80, 0x2a}, 8, 4), text("ABABABAB"));
}

TEST(HeatshrinkDecoder, ReferenceBeforeTheStartReadsZeros) {
    // Offset 16, the whole window, right after one literal reaches before the start: four zeros.
    Bits stream;
    stream.literal('A').reference(15, 3, 4, 3).literal('B');
    EXPECT_EQ(heatshrink_stream_decode(stream.bytes(), 4, 3), (Bytes{'A', 0, 0, 0, 0, 'B'}));
}

TEST(HeatshrinkDecoder, ReferenceAtTheFullWindowReachesTheOldestByte) {
    Bits stream;
    Bytes expected;
    for (uint8_t i = 1; i <= 16; ++i) {
        stream.literal(i);
        expected.push_back(i);
    }
    stream.reference(15, 1, 4, 3); // offset 16, length 2: bytes 1 and 2
    expected.insert(expected.end(), {1, 2});
    EXPECT_EQ(heatshrink_stream_decode(stream.bytes(), 4, 3), expected);
}

// The source runs into bytes that the same reference has just produced, so the copy must go byte
// by byte: one literal plus 128 copies gives 129.
TEST(HeatshrinkDecoder, OverlappingReferenceRepeatsItsOwnOutput) {
    Bits stream;
    stream.literal('x').reference(0, 127, 12, 7); // offset 1, length 128
    EXPECT_EQ(heatshrink_stream_decode(stream.bytes(), 12, 7), Bytes(129, 'x'));
}

TEST(HeatshrinkDecoder, WideFieldsSpanBytes) {
    // W15/L14 fields cross two byte boundaries; the reference points at the literal just written.
    Bits stream;
    stream.literal('q').literal('r').reference(1, 16383, 15, 14);
    Bytes expected{'q', 'r'};
    // Index 1 is offset 2, so each new byte equals the one two places back. The 16386 bytes exceed
    // the helper's default output room of 4096, so this one reference also has to survive several
    // polls.
    while (expected.size() < 2 + 16384) {
        expected.push_back(expected[expected.size() - 2]);
    }
    EXPECT_EQ(heatshrink_stream_decode(stream.bytes(), 15, 14), expected);
}

// An incomplete command must produce no output and must not keep finish from reporting done, or
// the helper would throw.
TEST(HeatshrinkDecoder, StreamEndingInsideACommandIsACleanEnd) {
    Bits half_literal;
    half_literal.literal('a').literal('b').put(1, 1).put(0x4, 4); // 23 bits: 5 of the literal with padding
    EXPECT_EQ(heatshrink_stream_decode(half_literal.bytes(), 8, 4), text("ab"));
    Bits half_index;
    half_index.literal('a').literal('b').put(0, 1).put(0x3FF, 10); // 29 bits: 13 of the 15 index bits
    EXPECT_EQ(heatshrink_stream_decode(half_index.bytes(), 15, 14), text("ab"));
}

TEST(HeatshrinkDecoder, EmptyStreamDecodesToNothing) {
    EXPECT_TRUE(heatshrink_stream_decode({}, 8, 4).empty());
}

// The loops pass the limits on both sides, so each bound is tested from within and without. Window
// 4 allows just look-ahead 3, while window 15 allows 3 to 14.
TEST(HeatshrinkDecoder, AcceptsExactlyTheSizesAStreamHeaderMayGive) {
    for (int window = 0; window <= 17; ++window) {
        for (int lookahead = 0; lookahead <= 17; ++lookahead) {
            DecoderPtr decoder(
                heatshrink_decoder_alloc(64, static_cast<uint8_t>(window), static_cast<uint8_t>(lookahead)));
            bool valid = window >= 4 && window <= 15 && lookahead >= 3 && lookahead < window;
            EXPECT_EQ(decoder != nullptr, valid) << "window " << window << " look-ahead " << lookahead;
        }
    }
    EXPECT_EQ(heatshrink_decoder_alloc(0, 8, 4), nullptr);
}

// Each call has a single null argument and is otherwise valid, so the error can come from that
// argument alone.
TEST(HeatshrinkDecoder, NullArgumentsAreReported) {
    DecoderPtr decoder(heatshrink_decoder_alloc(16, 8, 4));
    uint8_t buffer[4] = {};
    size_t count = 0;
    EXPECT_EQ(heatshrink_decoder_sink(nullptr, buffer, 4, &count), HeatshrinkSinkResultErrorNull);
    EXPECT_EQ(heatshrink_decoder_sink(decoder.get(), nullptr, 4, &count), HeatshrinkSinkResultErrorNull);
    EXPECT_EQ(heatshrink_decoder_sink(decoder.get(), buffer, 4, nullptr), HeatshrinkSinkResultErrorNull);
    EXPECT_EQ(heatshrink_decoder_poll(nullptr, buffer, 4, &count), HeatshrinkPollResultErrorNull);
    EXPECT_EQ(heatshrink_decoder_poll(decoder.get(), nullptr, 4, &count), HeatshrinkPollResultErrorNull);
    EXPECT_EQ(heatshrink_decoder_poll(decoder.get(), buffer, 4, nullptr), HeatshrinkPollResultErrorNull);
    EXPECT_EQ(heatshrink_decoder_finish(nullptr), HeatshrinkFinishResultErrorNull);
}

TEST(HeatshrinkDecoder, SinkTakesOnlyWhatTheInputBufferHolds) {
    DecoderPtr decoder(heatshrink_decoder_alloc(3, 8, 4));
    const Bytes stream{0xa0, 0xd0, 0x80, 0x2a};
    size_t taken = 0;
    ASSERT_EQ(heatshrink_decoder_sink(decoder.get(), stream.data(), 4, &taken), HeatshrinkSinkResultOk);
    EXPECT_EQ(taken, 3u);
    // The buffer of 3 is still full because nothing has been polled: the call takes nothing and
    // the byte has to be offered again.
    ASSERT_EQ(heatshrink_decoder_sink(decoder.get(), stream.data() + 3, 1, &taken), HeatshrinkSinkResultFull);
    EXPECT_EQ(taken, 0u);

    uint8_t out[16];
    size_t produced = 0;
    // The 24 bits hold two literals, the reference's tag and 5 of its 8 index bits. The decoder
    // must keep that partial index until the fourth byte arrives.
    ASSERT_EQ(heatshrink_decoder_poll(decoder.get(), out, sizeof out, &produced), HeatshrinkPollResultEmpty);
    EXPECT_EQ(produced, 2u); // both literals; the reference's count is in the fourth byte
    ASSERT_EQ(heatshrink_decoder_sink(decoder.get(), stream.data() + 3, 1, &taken), HeatshrinkSinkResultOk);
    EXPECT_EQ(taken, 1u);
    ASSERT_EQ(heatshrink_decoder_poll(decoder.get(), out, sizeof out, &produced), HeatshrinkPollResultEmpty);
    EXPECT_EQ(Bytes(out, out + produced), text("ABABAB"));
    EXPECT_EQ(heatshrink_decoder_finish(decoder.get()), HeatshrinkFinishResultDone);
}

TEST(HeatshrinkDecoder, PollReportsMoreWhileOutputIsPending) {
    DecoderPtr decoder(heatshrink_decoder_alloc(16, 8, 4));
    const Bytes stream{0xa0, 0xd0, 0x80, 0x2a};
    size_t taken = 0;
    ASSERT_EQ(heatshrink_decoder_sink(decoder.get(), stream.data(), stream.size(), &taken),
              HeatshrinkSinkResultOk);
    // Finish only reports here: input is still waiting, and asking again between polls must not
    // disturb the decoding.
    EXPECT_EQ(heatshrink_decoder_finish(decoder.get()), HeatshrinkFinishResultMore);

    uint8_t out[3];
    size_t produced = 0;
    Bytes decoded;
    // Eight bytes with room for 3 need at least three polls, so the first two must answer More.
    ASSERT_EQ(heatshrink_decoder_poll(decoder.get(), out, sizeof out, &produced), HeatshrinkPollResultMore);
    decoded.insert(decoded.end(), out, out + produced);
    EXPECT_EQ(heatshrink_decoder_finish(decoder.get()), HeatshrinkFinishResultMore);
    ASSERT_EQ(heatshrink_decoder_poll(decoder.get(), out, sizeof out, &produced), HeatshrinkPollResultMore);
    decoded.insert(decoded.end(), out, out + produced);
    ASSERT_EQ(heatshrink_decoder_poll(decoder.get(), out, sizeof out, &produced), HeatshrinkPollResultEmpty);
    decoded.insert(decoded.end(), out, out + produced);
    EXPECT_EQ(decoded, text("ABABABAB"));
    EXPECT_EQ(heatshrink_decoder_finish(decoder.get()), HeatshrinkFinishResultDone);
}

TEST(HeatshrinkDecoder, ResetClearsTheWindowAndPendingInput) {
    DecoderPtr decoder(heatshrink_decoder_alloc(64, 4, 3));
    Bits fill;
    // Sixteen literals overwrite the whole 4-bit window, so zeros read later can come only from
    // the reset.
    for (int i = 0; i < 16; ++i) {
        fill.literal('X');
    }
    fill.put(1, 1); // a dangling tag bit
    size_t count = 0;
    uint8_t out[64];
    heatshrink_decoder_sink(decoder.get(), fill.bytes().data(), fill.bytes().size(), &count);
    heatshrink_decoder_poll(decoder.get(), out, sizeof out, &count);
    ASSERT_EQ(count, 16u);

    heatshrink_decoder_reset(decoder.get());
    Bits zeros;
    // This is a single byte, 0x7B: tag 0, index 1111, count 011. A surviving window would yield
    // four 'X', and a surviving tag bit would make these bits part of a literal.
    zeros.reference(15, 3, 4, 3);
    heatshrink_decoder_sink(decoder.get(), zeros.bytes().data(), zeros.bytes().size(), &count);
    ASSERT_EQ(heatshrink_decoder_poll(decoder.get(), out, sizeof out, &count), HeatshrinkPollResultEmpty);
    EXPECT_EQ(Bytes(out, out + count), Bytes(4, 0));
}

// Every byte string is a valid stream, so random bytes exercise every command shape.
struct ChunkCase {
    const char* name;
    DecodeChunks chunks;
};

class HeatshrinkDecoderChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(HeatshrinkDecoderChunks, GiveTheSameOutputAsOneBigCall) {
    // The room of 16 MiB is more than 700 bytes can expand to: at 15/14 a reference takes 30 bits,
    // so at most 186 fit, giving about 3 MB.
    const DecodeChunks big{16384, 1 << 20, 1 << 24};
    for (auto [window, lookahead] : {std::pair{4, 3}, {8, 4}, {11, 9}, {15, 14}}) {
        Bytes stream = random_bytes(700, static_cast<uint32_t>(window * 100 + lookahead));
        Bytes expected = heatshrink_stream_decode(stream, window, lookahead, big);
        EXPECT_EQ(heatshrink_stream_decode(stream, window, lookahead, GetParam().chunks), expected)
            << "window " << window << " look-ahead " << lookahead;
    }
}

// The numbers are input buffer, sink size and poll room. With {3, 1000, 7} each sink offers all
// that remains but at most 3 bytes are taken, which exercises partial sinks. The names become test
// name suffixes, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, HeatshrinkDecoderChunks,
                         ::testing::Values(ChunkCase{"all_one_byte", {1, 1, 1}},
                                           ChunkCase{"small_buffer_big_sinks", {3, 1000, 7}},
                                           ChunkCase{"big_buffer_tiny_sinks", {4096, 1, 5}},
                                           ChunkCase{"odd_sizes", {17, 5, 333}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::test

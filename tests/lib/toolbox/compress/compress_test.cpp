// The gzip and heatshrink decoders over a source in memory: whole streams in chunks of every size, forward
// seeks, reset, and the failures the tar reader relies on.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lib/runtime/log/log.h"
#include "lib/toolbox/compress/compress.h"
#include "tests/support/virtual_board.h"
#include "tools/heatshrink_encoder/heatshrink_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compressed bytes handed out in pieces of at most `piece` bytes, as a file read would.
struct Source {
    Bytes data;
    // SIZE_MAX sets no limit, so a read gets all it asks for while data lasts.
    size_t piece = SIZE_MAX;
    size_t position = 0;
    bool fail = false;
    size_t calls = 0;
};

// Answers like a file read: the number of bytes copied, 0 at the end of the data, -1 when fail is
// set. A request for 512 with piece 7 gets 7 bytes, so the decoders have to ask again after a
// short answer.
int32_t source_read(void* context, uint8_t* buffer, size_t size) {
    auto* source = static_cast<Source*>(context);
    source->calls++;
    if (source->fail)
        return -1;
    size_t count = std::min({size, source->piece, source->data.size() - source->position});
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (count > 0)
        std::memcpy(buffer, source->data.data() + source->position, count);
    source->position += count;
    return static_cast<int32_t>(count);
}

void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// Text with repeats, so that both coders find references.
Bytes sample(size_t size, uint32_t seed = 1) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
    Bytes out;
    while (out.size() < size) {
        if (random() % 5 == 0) {
            out.push_back(static_cast<uint8_t>(random()));
        } else {
            const char* word = words[random() % 6];
            out.insert(out.end(), word, word + std::strlen(word));
        }
    }
    // The last word may run past size and is cut here.
    out.resize(size);
    return out;
}

Bytes gzip_of(const Bytes& input) {
    z_stream stream{};
    // 31 is the 15-bit window plus 16, which makes zlib write a gzip header and trailer instead of
    // its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, input.size()) + 32);
    stream.next_in = const_cast<uint8_t*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // A single call can finish the stream because out was sized from deflateBound; Z_STREAM_END
    // confirms that the whole stream fitted.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class CompressTest : public ::testing::Test {
  protected:
    // A fresh board per body: a board runs one kernel test.
    void run(const std::function<void()>& body) {
        vtest::VirtualBoard board;
        auto result = board.run_kernel_test([&] {
            mavo_log_init();
            // log_ belongs to the fixture, so it outlives the board and gathers the output of each
            // run in the test.
            mavo_log_add_handler({capture, &log_});
            body();
        });
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    }
    // Fatal means both that body did not come back and that the run ended as something other than
    // Finished.
    void expect_fatal(const std::function<void()>& body) {
        bool returned = false;
        vtest::VirtualBoard board;
        auto result = board.run_kernel_test([&] {
            body();
            returned = true;
        });
        EXPECT_FALSE(returned);
        EXPECT_NE(result.end, vstm32::RunEnd::Finished);
    }
    std::string log_;
};

// Reads the decoder to its end in reads of `chunk` bytes; a failed read ends it too.
Bytes read_all_gzip(CompressStreamDecoder* decoder, size_t chunk) {
    Bytes out;
    Bytes buffer(chunk);
    for (;;) {
        ssize_t count = compress_stream_decoder_read(decoder, buffer.data(), chunk);
        // 0 is the end and a negative count a failure; either stops the loop, and the caller
        // notices a failure by comparing the output.
        if (count <= 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + count);
    }
    return out;
}

TEST_F(CompressTest, GzipDecodesWholeStreamsWhateverTheReadAndSourceSizes) {
    const Bytes input = sample(100000);
    struct Case {
        size_t chunk;
        size_t piece;
    };
    // Single bytes out, small reads from a source giving 7 bytes at a time, reads far larger than
    // the source's pieces, and the whole output in one read.
    const Case cases[] = {{1, SIZE_MAX}, {511, 7}, {512, 8192}, {65536, 100}, {100000, SIZE_MAX}};
    for (const Case& c : cases) {
        Source source{gzip_of(input), c.piece};
        Bytes out;
        size_t tell = 0;
        run([&] {
            CompressStreamDecoder* decoder =
                compress_stream_decoder_alloc(CompressTypeGzip, nullptr, source_read, &source);
            ASSERT_NE(decoder, nullptr);
            out = read_all_gzip(decoder, c.chunk);
            tell = compress_stream_decoder_tell(decoder);
            compress_stream_decoder_free(decoder);
        });
        EXPECT_EQ(out, input) << "chunk " << c.chunk << ", piece " << c.piece;
        EXPECT_EQ(tell, input.size());
    }
}

// What the first read answers, and the line it logs, for a source that ends, holds no gzip, or fails.
struct GzipFirstReadCase {
    const char* name;
    // A function rather than a Source, so gzip_of and its expectations run inside the test and not
    // while the cases are registered.
    Source (*source)();
    ssize_t result;
    const char* log_line; // nullptr: none expected
};

// CompressTest already derives from testing::Test, so only the parameter interface is added.
class GzipFirstReadTest : public CompressTest, public ::testing::WithParamInterface<GzipFirstReadCase> {};

TEST_P(GzipFirstReadTest, AnswersAndLogs) {
    const GzipFirstReadCase& c = GetParam();
    Source source = c.source();
    ssize_t first = -2;
    run([&] {
        CompressStreamDecoder* decoder =
            compress_stream_decoder_alloc(CompressTypeGzip, nullptr, source_read, &source);
        uint8_t buffer[64];
        first = compress_stream_decoder_read(decoder, buffer, sizeof(buffer));
        compress_stream_decoder_free(decoder);
    });
    EXPECT_EQ(first, c.result);
    if (c.log_line) {
        EXPECT_NE(log_.find(c.log_line), std::string::npos) << log_;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, GzipFirstReadTest,
    ::testing::Values(GzipFirstReadCase{"empty_reads_zero", [] { return Source{}; }, 0, nullptr},
                      GzipFirstReadCase{
                          "not_gzip_logs_the_inflate_error",
                          [] {
                              // A zip signature in place of the gzip one, so the header check
                              // fails on the first read.
                              return Source{Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}};
                          },
                          -1, "[E][Compress] \x1b[0mgz_read: inflate returned -3 (incorrect header check)"},
                      GzipFirstReadCase{"failing_source_is_reported",
                                        [] {
                                            // The data is valid gzip, so the -1 can only come from
                                            // the callback.
                                            Source source{gzip_of(sample(100))};
                                            source.fail = true;
                                            return source;
                                        },
                                        -1, "gz_read: read_cb failed with -1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tar reader's use: seek forward to a record, read it, reset after rewinding the source, read again.
TEST_F(CompressTest, SeekForwardThenResetStartsOverForBothFormats) {
    const Bytes input = sample(20000);
    for (CompressType type : {CompressTypeGzip, CompressTypeHeatshrink}) {
        // The encoder gets the same window and lookahead as config below, 10 and 5, since the
        // decoder works with the sizes it is told.
        Source source{type == CompressTypeGzip ? gzip_of(input) : vantrel::heatshrink_encode(input, 10, 5)};
        CompressConfigHeatshrink config{10, 5, 512};
        Bytes at_5000(100), after_reset(100);
        size_t tell_after_reset = 1;
        bool seek_same = false;
        run([&] {
            CompressStreamDecoder* decoder =
                compress_stream_decoder_alloc(type, &config, source_read, &source);
            ASSERT_TRUE(compress_stream_decoder_seek(decoder, 5000));
            // A seek to the current position is no step back: it succeeds without moving.
            seek_same = compress_stream_decoder_seek(decoder, 5000);
            ASSERT_EQ(compress_stream_decoder_read(decoder, at_5000.data(), 100), 100);
            // source_read has no way to seek, so the decoder cannot rewind the source itself; left
            // where it was, the source would feed the reset decoder from mid-stream.
            source.position = 0;
            ASSERT_TRUE(compress_stream_decoder_reset(decoder));
            tell_after_reset = compress_stream_decoder_tell(decoder);
            ASSERT_EQ(compress_stream_decoder_read(decoder, after_reset.data(), 100), 100);
            compress_stream_decoder_free(decoder);
        });
        EXPECT_TRUE(seek_same);
        EXPECT_EQ(at_5000, Bytes(input.begin() + 5000, input.begin() + 5100)) << type;
        EXPECT_EQ(tell_after_reset, 0u);
        EXPECT_EQ(after_reset, Bytes(input.begin(), input.begin() + 100)) << type;
    }
}

TEST_F(CompressTest, SeekingBackwardsIsFatal) {
    for (CompressType type : {CompressTypeGzip, CompressTypeHeatshrink}) {
        Source source{type == CompressTypeGzip ? gzip_of(sample(1000))
                                               : vantrel::heatshrink_encode(sample(1000), 8, 4)};
        CompressConfigHeatshrink config{8, 4, 256};
        expect_fatal([&] {
            CompressStreamDecoder* decoder =
                compress_stream_decoder_alloc(type, &config, source_read, &source);
            compress_stream_decoder_seek(decoder, 600);
            compress_stream_decoder_seek(decoder, 599);
        });
    }
}

TEST_F(CompressTest, HeatshrinkDecodesAtSeveralWindowAndLookaheadSizes) {
    const Bytes input = sample(30000, 7);
    struct Case {
        int window, lookahead;
        uint16_t input_buffer;
        size_t chunk, piece;
    };
    // Windows run from 4 to 15 bits and lookaheads from 3 up to one less than the window. The last
    // case asks for all 30000 bytes in one read, while the source gives a single byte per call and
    // the input buffer holds 32.
    const Case cases[] = {{4, 3, 16, 1, SIZE_MAX}, {8, 4, 256, 512, 13},       {10, 5, 16384, 512, SIZE_MAX},
                          {12, 11, 100, 777, 64},  {15, 4, 16384, 4096, 5000}, {15, 14, 32, 30000, 1}};
    for (const Case& c : cases) {
        Source source{vantrel::heatshrink_encode(input, c.window, c.lookahead), c.piece};
        CompressConfigHeatshrink config{static_cast<uint16_t>(c.window), static_cast<uint16_t>(c.lookahead),
                                        c.input_buffer};
        Bytes out;
        bool tail_failed = false;
        run([&] {
            CompressStreamDecoder* decoder =
                compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, source_read, &source);
            ASSERT_NE(decoder, nullptr);
            Bytes buffer(c.chunk);
            // Whole chunks only: the last, shorter one is read with its own size.
            while (out.size() < input.size()) {
                // A heatshrink read that asks for more than is left fails whole, so the last
                // request is trimmed: with chunk 777, 38 reads give 29526 bytes and the last one
                // asks for 474.
                size_t want = std::min(c.chunk, input.size() - out.size());
                ASSERT_EQ(compress_stream_decoder_read(decoder, buffer.data(), want),
                          static_cast<ssize_t>(want));
                out.insert(out.end(), buffer.begin(), buffer.begin() + want);
            }
            ASSERT_EQ(compress_stream_decoder_tell(decoder), input.size());
            uint8_t more[16];
            // After the last byte the answer is -1 and not 0, so a caller has to know the decoded
            // size.
            tail_failed = compress_stream_decoder_read(decoder, more, sizeof(more)) == -1;
            compress_stream_decoder_free(decoder);
        });
        EXPECT_EQ(out, input) << "W" << c.window << " L" << c.lookahead;
        EXPECT_TRUE(tail_failed);
    }
}

TEST_F(CompressTest, HeatshrinkReadBeyondTheDataFailsAndKeepsTheCount) {
    const Bytes input = sample(60);
    Source source{vantrel::heatshrink_encode(input, 8, 4)};
    CompressConfigHeatshrink config{8, 4, 64};
    ssize_t result = 0;
    size_t tell = 1;
    run([&] {
        CompressStreamDecoder* decoder =
            compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, source_read, &source);
        uint8_t buffer[100];
        // 100 bytes are asked of a stream that decodes to 60: the read gives -1 rather than a
        // short count, and the position stays at 0.
        result = compress_stream_decoder_read(decoder, buffer, sizeof(buffer));
        tell = compress_stream_decoder_tell(decoder);
        compress_stream_decoder_free(decoder);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(tell, 0u);
}

// A stream header may name sizes the decoder cannot serve: no decoder, rather than a crash later.
TEST_F(CompressTest, HeatshrinkSizesOutOfRangeGiveNoDecoder) {
    Source source;
    // A window of 0, one above 15, a lookahead equal to the window, and one below 3.
    const CompressConfigHeatshrink configs[] = {{0, 0, 16384}, {16, 4, 16384}, {8, 8, 16384}, {8, 2, 16384}};
    for (const CompressConfigHeatshrink& config : configs) {
        // Starts as a non-null value, so the nullptr below must come from the allocation.
        CompressStreamDecoder* decoder = reinterpret_cast<CompressStreamDecoder*>(1);
        // run() demands a normal end, so the refusal has to be a return value and not a crash.
        run([&] {
            decoder = compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, source_read, &source);
        });
        EXPECT_EQ(decoder, nullptr) << config.window_sz2 << "/" << config.lookahead_sz2;
    }
}

TEST_F(CompressTest, UnknownTypeStopsTheSystem) {
    Source source;
    // Unlike sizes out of range, an unknown type gets no nullptr: the allocation does not return.
    expect_fatal([&] { compress_stream_decoder_alloc(CompressTypeMax, nullptr, source_read, &source); });
}

} // namespace

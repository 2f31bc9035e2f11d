// File streams and buffered file streams over the fake card: what reaches the file, what each read costs,
// the logical position after every operation, and the line and character helpers. Delete-and-insert runs on
// a card (stream_card_test.cpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/toolbox/stream/buffered_file_stream.h"
#include "lib/toolbox/stream/file_stream.h"
#include "tests/lib/toolbox/support/toolbox_test.h"

namespace {

using toolbox_test::ToolboxTest;

std::string digits(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; i++)
        text.push_back(static_cast<char>('0' + i % 10));
    return text;
}

class StreamTest : public ToolboxTest {
  protected:
    // Runs body with a stream of each kind open on path.
    void with_streams(const std::string& path, FS_AccessMode access, FS_OpenMode mode,
                      const std::function<void(Stream*, const char* kind)>& body) {
        for (bool buffered : {false, true}) {
            run([&] {
                Stream* stream =
                    buffered ? buffered_file_stream_alloc(storage()) : file_stream_alloc(storage());
                bool opened = buffered ? buffered_file_stream_open(stream, path.c_str(), access, mode)
                                       : file_stream_open(stream, path.c_str(), access, mode);
                ASSERT_TRUE(opened);
                body(stream, buffered ? "buffered" : "file");
                stream_free(stream);
            });
        }
    }
};

TEST_F(StreamTest, BufferedReadsCostOneFileReadPerKilobyte) {
    fake_storage::put("/ext/data", digits(3000));
    std::string out;
    run([&] {
        Stream* stream = buffered_file_stream_alloc(storage());
        ASSERT_TRUE(buffered_file_stream_open(stream, "/ext/data", FSAM_READ, FSOM_OPEN_EXISTING));
        uint8_t block[100];
        for (int i = 0; i < 30; i++) {
            ASSERT_EQ(stream_read(stream, block, sizeof(block)), 100u);
            out.append(reinterpret_cast<char*>(block), 100);
        }
        EXPECT_TRUE(stream_eof(stream));
        stream_free(stream);
    });
    EXPECT_EQ(out, digits(3000));
    EXPECT_EQ(fake_storage::card().reads, (std::vector<size_t>{1024, 1024, 1024}));
}

TEST_F(StreamTest, BufferedSeekBackIsAnsweredWithoutReading) {
    fake_storage::put("/ext/data", digits(3000));
    run([&] {
        Stream* stream = buffered_file_stream_alloc(storage());
        ASSERT_TRUE(buffered_file_stream_open(stream, "/ext/data", FSAM_READ, FSOM_OPEN_EXISTING));
        uint8_t block[1500];
        ASSERT_EQ(stream_read(stream, block, sizeof(block)), 1500u);
        size_t reads = fake_storage::card().reads.size();
        // Inside the cached window: nothing read, nothing sought.
        EXPECT_TRUE(stream_seek(stream, -400, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_tell(stream), 1100u);
        // Past the window's start.
        EXPECT_TRUE(stream_seek(stream, -200, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_tell(stream), 900u);
        EXPECT_EQ(fake_storage::card().reads.size(), reads);
        uint8_t byte = 0;
        ASSERT_EQ(stream_read(stream, &byte, 1), 1u);
        EXPECT_EQ(byte, '0');
        EXPECT_EQ(stream_tell(stream), 901u);
        EXPECT_TRUE(stream_seek(stream, 1000, StreamOffsetFromCurrent));
        ASSERT_EQ(stream_read(stream, &byte, 1), 1u);
        EXPECT_EQ(byte, '1');
        stream_free(stream);
    });
}

TEST_F(StreamTest, SeekOutsideTheFileStopsAtItsEndsAndFails) {
    fake_storage::put("/ext/data", digits(100));
    with_streams("/ext/data", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream, const char* kind) {
        EXPECT_FALSE(stream_seek(stream, 110, StreamOffsetFromStart)) << kind;
        EXPECT_EQ(stream_tell(stream), 100u) << kind;
        EXPECT_TRUE(stream_seek(stream, -10, StreamOffsetFromEnd)) << kind;
        EXPECT_EQ(stream_tell(stream), 90u) << kind;
        EXPECT_FALSE(stream_seek(stream, -91, StreamOffsetFromCurrent)) << kind;
        EXPECT_EQ(stream_tell(stream), 0u) << kind;
        EXPECT_FALSE(stream_seek(stream, 0, static_cast<StreamOffset>(7))) << kind;
        EXPECT_EQ(stream_tell(stream), 0u) << kind;
    });
}

TEST_F(StreamTest, ReadLineDropsCarriageReturnsAndStopsAfterTheLineFeed) {
    fake_storage::put("/ext/lines", std::string("ab\r\ncd"));
    with_streams("/ext/lines", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream, const char* kind) {
        MavoString* line = mavo_string_alloc();
        EXPECT_TRUE(stream_read_line(stream, line)) << kind;
        EXPECT_STREQ(mavo_string_get_cstr(line), "ab\n") << kind;
        EXPECT_EQ(stream_tell(stream), 4u) << kind;
        EXPECT_TRUE(stream_read_line(stream, line)) << kind;
        EXPECT_STREQ(mavo_string_get_cstr(line), "cd") << kind;
        EXPECT_FALSE(stream_read_line(stream, line)) << kind;
        mavo_string_free(line);
    });
}

TEST_F(StreamTest, ReadLineAcrossBlocksOfThirtyTwoBytes) {
    std::string first(70, 'x');
    fake_storage::put("/ext/lines", first + "\n" + "second\n");
    with_streams("/ext/lines", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream, const char* kind) {
        MavoString* line = mavo_string_alloc();
        EXPECT_TRUE(stream_read_line(stream, line));
        EXPECT_EQ(std::string(mavo_string_get_cstr(line)), first + "\n") << kind;
        EXPECT_TRUE(stream_read_line(stream, line));
        EXPECT_STREQ(mavo_string_get_cstr(line), "second\n") << kind;
        EXPECT_FALSE(stream_read_line(stream, line));
        mavo_string_free(line);
    });
}

TEST_F(StreamTest, SeekToCharInBothDirections) {
    // Line feeds at 10, 50 and 99.
    std::string text(100, '.');
    text[10] = text[50] = text[99] = '\n';
    fake_storage::put("/ext/text", text);
    with_streams("/ext/text", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream, const char* kind) {
        EXPECT_FALSE(stream_seek_to_char(stream, '\n', StreamDirectionBackward)) << kind;
        EXPECT_EQ(stream_tell(stream), 0u);
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionForward)) << kind;
        EXPECT_EQ(stream_tell(stream), 10u) << kind;
        // Forward starts one byte ahead, so it does not find where it stands.
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionForward)) << kind;
        EXPECT_EQ(stream_tell(stream), 50u) << kind;
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionForward)) << kind;
        EXPECT_EQ(stream_tell(stream), 99u) << kind;
        EXPECT_FALSE(stream_seek_to_char(stream, '\n', StreamDirectionForward)) << kind;
        EXPECT_EQ(stream_tell(stream), 99u) << kind;
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionBackward)) << kind;
        EXPECT_EQ(stream_tell(stream), 50u) << kind;
        EXPECT_TRUE(stream_seek_to_char(stream, '\n', StreamDirectionBackward)) << kind;
        EXPECT_EQ(stream_tell(stream), 10u) << kind;
        EXPECT_FALSE(stream_seek_to_char(stream, '\n', StreamDirectionBackward)) << kind;
        EXPECT_EQ(stream_tell(stream), 10u) << kind;
        EXPECT_FALSE(stream_seek_to_char(stream, '#', StreamDirectionForward)) << kind;
        EXPECT_EQ(stream_tell(stream), 10u) << kind;
    });
}

TEST_F(StreamTest, BufferedWritesReachTheFileAtSyncAndPositionsStayLogical) {
    fake_storage::put("/ext/out", digits(2000));
    run([&] {
        Stream* stream = buffered_file_stream_alloc(storage());
        ASSERT_TRUE(buffered_file_stream_open(stream, "/ext/out", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
        uint8_t block[10];
        ASSERT_EQ(stream_read(stream, block, 10), 10u); // the file is now 1024 ahead
        ASSERT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("ABCDE"), 5), 5u);
        EXPECT_EQ(stream_tell(stream), 15u);
        EXPECT_EQ(stream_size(stream), 2000u);
        EXPECT_TRUE(stream_seek(stream, -2, StreamOffsetFromCurrent));
        ASSERT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("xy"), 2), 2u);
        std::string big(1500, 'B');
        ASSERT_TRUE(stream_seek(stream, 1900, StreamOffsetFromStart));
        ASSERT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>(big.data()), big.size()), big.size());
        EXPECT_EQ(stream_tell(stream), 3400u);
        EXPECT_EQ(stream_size(stream), 3400u);
        EXPECT_TRUE(buffered_file_stream_sync(stream));
        stream_free(stream);
    });
    std::string expected = digits(2000);
    expected.replace(10, 5, "ABCxy");
    expected = expected.substr(0, 1900) + std::string(1500, 'B');
    EXPECT_EQ(fake_storage::get_text("/ext/out"), expected);
}

TEST_F(StreamTest, CleanEmptiesTheFile) {
    fake_storage::put("/ext/out", digits(50));
    with_streams("/ext/out", FSAM_READ_WRITE, FSOM_OPEN_EXISTING, [&](Stream* stream, const char* kind) {
        stream_write(stream, reinterpret_cast<const uint8_t*>("zz"), 2);
        stream_clean(stream);
        EXPECT_EQ(stream_size(stream), 0u) << kind;
        EXPECT_TRUE(stream_eof(stream)) << kind;
    });
    EXPECT_EQ(fake_storage::get_text("/ext/out"), "");
}

TEST_F(StreamTest, CopyStopsAtTheSourceEnd) {
    fake_storage::put("/ext/from", digits(1300));
    size_t copied = 0;
    run([&] {
        Stream* from = file_stream_alloc(storage());
        Stream* to = file_stream_alloc(storage());
        ASSERT_TRUE(file_stream_open(from, "/ext/from", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_TRUE(file_stream_open(to, "/ext/to", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        copied = stream_copy(from, to, 5000);
        stream_free(from);
        stream_free(to);
    });
    EXPECT_EQ(copied, 1300u);
    EXPECT_EQ(fake_storage::get_text("/ext/to"), digits(1300));
}

TEST_F(StreamTest, OpenOfAnotherKindOfStreamIsFatal) {
    expect_fatal([&] {
        Stream* stream = file_stream_alloc(storage());
        buffered_file_stream_open(stream, "/ext/x", FSAM_READ, FSOM_OPEN_EXISTING);
    });
}

} // namespace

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

// The byte at offset i is the last decimal digit of i, so a byte read back tells whether the
// stream stood where it should, modulo ten.
std::string digits(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; i++)
        text.push_back(static_cast<char>('0' + i % 10));
    return text;
}

using StreamTest = ToolboxTest;

// The tests both kinds of stream must pass, each kind on a fresh fake card.
class EveryStreamTest : public ToolboxTest, public ::testing::WithParamInterface<bool /* buffered */> {
  protected:
    // Runs body with a stream of this test's kind open on path.
    void with_stream(const std::string& path, FS_AccessMode access, FS_OpenMode mode,
                     const std::function<void(Stream*)>& body) {
        // The suite parameter picks the alloc and open pair together, since a stream of one kind
        // must not be passed to the other kind's open.
        bool buffered = GetParam();
        run([&] {
            Stream* stream = buffered ? buffered_file_stream_alloc(storage()) : file_stream_alloc(storage());
            bool opened = buffered ? buffered_file_stream_open(stream, path.c_str(), access, mode)
                                   : file_stream_open(stream, path.c_str(), access, mode);
            // A failed open leaves the lambda here, so body never gets a stream without a file
            // behind it.
            ASSERT_TRUE(opened);
            body(stream);
            // The stream is freed as soon as body returns, so body must neither free it nor keep
            // the pointer. Checks made after with_stream see the card as the freed stream left it.
            stream_free(stream);
        });
    }
};

// Bool() yields false and true, so every TEST_P runs twice, and the lambda turns the parameter
// into "file" or "buffered" in the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryStreamTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "buffered" : "file"); });

// Thirty reads of 100 bytes are served from windows of 1024. The eleventh starts at 1000 and takes
// 24 bytes from the first window and 76 from the second, so it also covers a read that spans a
// refill.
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
        // Checked before the card's read list is compared, so finding the end must not cost a
        // fourth read.
        EXPECT_TRUE(stream_eof(stream));
        stream_free(stream);
    });
    EXPECT_EQ(out, digits(3000));
    // The fake card records the size asked for, not the size returned. The third entry is
    // therefore 1024 although just 952 bytes were left.
    EXPECT_EQ(fake_storage::card().reads, (std::vector<size_t>{1024, 1024, 1024}));
}

// Seeks move the logical position alone. The 1500-byte read takes the file through two windows,
// the second starting at 1024, so 1100 lies inside it and 900 before it.
TEST_F(StreamTest, BufferedSeekBackIsAnsweredWithoutReading) {
    fake_storage::put("/ext/data", digits(3000));
    run([&] {
        Stream* stream = buffered_file_stream_alloc(storage());
        ASSERT_TRUE(buffered_file_stream_open(stream, "/ext/data", FSAM_READ, FSOM_OPEN_EXISTING));
        uint8_t block[1500];
        ASSERT_EQ(stream_read(stream, block, sizeof(block)), 1500u);
        // Taken after the first read, so the later comparison counts just what the two backward
        // seeks cost.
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
        // Offset 900 holds '0'. After that byte the position is 901, and seeking 1000 further
        // reaches 1901, which holds '1'.
        EXPECT_EQ(byte, '0');
        EXPECT_EQ(stream_tell(stream), 901u);
        EXPECT_TRUE(stream_seek(stream, 1000, StreamOffsetFromCurrent));
        ASSERT_EQ(stream_read(stream, &byte, 1), 1u);
        EXPECT_EQ(byte, '1');
        stream_free(stream);
    });
}

// The rows run on one stream, each starting where the previous one stopped. A seek past an end
// moves to that end and still returns false: 110 in a file of 100 bytes stops at 100, and 91 back
// from 90 stops at 0. An unknown whence fails and leaves the position alone.
TEST_P(EveryStreamTest, SeekOutsideTheFileStopsAtItsEndsAndFails) {
    struct Seek {
        int32_t offset;
        int whence; // a StreamOffset, or a value outside it
        bool ok;
        size_t tell;
    };
    const Seek seeks[] = {{110, StreamOffsetFromStart, false, 100},
                          {-10, StreamOffsetFromEnd, true, 90},
                          {-91, StreamOffsetFromCurrent, false, 0},
                          {0, 7, false, 0}};
    fake_storage::put("/ext/data", digits(100));
    with_stream("/ext/data", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream) {
        for (const Seek& seek : seeks) {
            EXPECT_EQ(stream_seek(stream, seek.offset, static_cast<StreamOffset>(seek.whence)), seek.ok)
                << seek.offset << " from " << seek.whence;
            EXPECT_EQ(stream_tell(stream), seek.tell) << seek.offset << " from " << seek.whence;
        }
    });
}

// The carriage return is left out of the line but still consumed, so the position after "ab\n" is
// 4, not 3. A last line without a line feed still counts as a line. False comes when nothing is
// left to read, and each call replaces the previous content of the string.
TEST_P(EveryStreamTest, ReadLineDropsCarriageReturnsAndStopsAfterTheLineFeed) {
    fake_storage::put("/ext/lines", std::string("ab\r\ncd"));
    with_stream("/ext/lines", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream) {
        MavoString* line = mavo_string_alloc();
        EXPECT_TRUE(stream_read_line(stream, line));
        EXPECT_STREQ(mavo_string_get_cstr(line), "ab\n");
        EXPECT_EQ(stream_tell(stream), 4u);
        EXPECT_TRUE(stream_read_line(stream, line));
        EXPECT_STREQ(mavo_string_get_cstr(line), "cd");
        EXPECT_FALSE(stream_read_line(stream, line));
        mavo_string_free(line);
    });
}

// The line feed sits at offset 70, in the third block of 32, and that block also holds the start
// of the next line. The stream must therefore go back to offset 71 after the first line, or
// "second" would lose its beginning.
TEST_P(EveryStreamTest, ReadLineAcrossBlocksOfThirtyTwoBytes) {
    std::string first(70, 'x');
    fake_storage::put("/ext/lines", first + "\n" + "second\n");
    with_stream("/ext/lines", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream) {
        MavoString* line = mavo_string_alloc();
        EXPECT_TRUE(stream_read_line(stream, line));
        EXPECT_EQ(std::string(mavo_string_get_cstr(line)), first + "\n");
        EXPECT_TRUE(stream_read_line(stream, line));
        EXPECT_STREQ(mavo_string_get_cstr(line), "second\n");
        EXPECT_FALSE(stream_read_line(stream, line));
        mavo_string_free(line);
    });
}

TEST_P(EveryStreamTest, SeekToCharInBothDirections) {
    // The rows form one walk over a single stream, so their order matters: each search starts at
    // the tell of the row before. A search that finds nothing puts the stream back where it stood,
    // as the row that stays at 99 shows.
    struct Search {
        char c;
        StreamDirection direction;
        bool found;
        size_t tell; // where the stream stands after the search
    };
    // Line feeds at 10, 50 and 99. Forward starts one byte ahead, so it does not find where it stands.
    const Search searches[] = {
        {'\n', StreamDirectionBackward, false, 0}, {'\n', StreamDirectionForward, true, 10},
        {'\n', StreamDirectionForward, true, 50},  {'\n', StreamDirectionForward, true, 99},
        {'\n', StreamDirectionForward, false, 99}, {'\n', StreamDirectionBackward, true, 50},
        {'\n', StreamDirectionBackward, true, 10}, {'\n', StreamDirectionBackward, false, 10},
        {'#', StreamDirectionForward, false, 10}};
    std::string text(100, '.');
    // The line feed at 99 is the last byte, so a forward search from there begins at the very end
    // of the file.
    text[10] = text[50] = text[99] = '\n';
    fake_storage::put("/ext/text", text);
    with_stream("/ext/text", FSAM_READ, FSOM_OPEN_EXISTING, [&](Stream* stream) {
        // Several rows ask for the same character and direction, so the index is what identifies a
        // failing one.
        for (size_t i = 0; i < std::size(searches); i++) {
            const Search& search = searches[i];
            EXPECT_EQ(stream_seek_to_char(stream, search.c, search.direction), search.found)
                << "search " << i;
            EXPECT_EQ(stream_tell(stream), search.tell) << "search " << i;
        }
    });
}

// Reads, overwrites, a short seek back and a write past the end are mixed on one stream, and tell
// and size must follow the caller's view throughout, not the place the file underneath has
// reached.
TEST_F(StreamTest, BufferedWritesReachTheFileAtSyncAndPositionsStayLogical) {
    fake_storage::put("/ext/out", digits(2000));
    run([&] {
        Stream* stream = buffered_file_stream_alloc(storage());
        ASSERT_TRUE(buffered_file_stream_open(stream, "/ext/out", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
        uint8_t block[10];
        ASSERT_EQ(stream_read(stream, block, 10), 10u); // the file is now 1024 ahead
        ASSERT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("ABCDE"), 5), 5u);
        // The five bytes go to offset 10, right after what the caller has read. Writing where the
        // underlying file stands would put them at 1024 instead.
        EXPECT_EQ(stream_tell(stream), 15u);
        EXPECT_EQ(stream_size(stream), 2000u);
        // Goes back to 13, over bytes just written, so "xy" must replace "DE" and give "ABCxy".
        EXPECT_TRUE(stream_seek(stream, -2, StreamOffsetFromCurrent));
        ASSERT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("xy"), 2), 2u);
        std::string big(1500, 'B');
        ASSERT_TRUE(stream_seek(stream, 1900, StreamOffsetFromStart));
        // This write is longer than a 1024-byte window and runs past the end of the file: 1900 +
        // 1500 makes both the position and the size 3400.
        ASSERT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>(big.data()), big.size()), big.size());
        EXPECT_EQ(stream_tell(stream), 3400u);
        EXPECT_EQ(stream_size(stream), 3400u);
        EXPECT_TRUE(buffered_file_stream_sync(stream));
        stream_free(stream);
    });
    std::string expected = digits(2000);
    expected.replace(10, 5, "ABCxy");
    // The last 100 original digits are overwritten and 1400 bytes are added after them.
    expected = expected.substr(0, 1900) + std::string(1500, 'B');
    EXPECT_EQ(fake_storage::get_text("/ext/out"), expected);
}

TEST_P(EveryStreamTest, CleanEmptiesTheFile) {
    fake_storage::put("/ext/out", digits(50));
    with_stream("/ext/out", FSAM_READ_WRITE, FSOM_OPEN_EXISTING, [&](Stream* stream) {
        // Moves the position off zero and, for the buffered kind, may leave bytes held in memory.
        // Neither may survive the clean, or freeing the stream could bring "zz" back into the
        // file.
        stream_write(stream, reinterpret_cast<const uint8_t*>("zz"), 2);
        stream_clean(stream);
        EXPECT_EQ(stream_size(stream), 0u);
        EXPECT_TRUE(stream_eof(stream));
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
        // The folder for the new file is there because put() created "/ext" along with the source
        // file.
        ASSERT_TRUE(file_stream_open(to, "/ext/to", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        // Asks for more than the source holds. Reaching its end is not an error, and the return
        // value is the 1300 bytes actually copied.
        copied = stream_copy(from, to, 5000);
        stream_free(from);
        stream_free(to);
    });
    EXPECT_EQ(copied, 1300u);
    EXPECT_EQ(fake_storage::get_text("/ext/to"), digits(1300));
}

// Passing a plain file stream to the buffered open has to stop the system, not return false.
// Nothing was put at the path, so an ordinary failed open would not satisfy this test.
TEST_F(StreamTest, OpenOfAnotherKindOfStreamIsFatal) {
    expect_fatal([&] {
        Stream* stream = file_stream_alloc(storage());
        buffered_file_stream_open(stream, "/ext/x", FSAM_READ, FSOM_OPEN_EXISTING);
    });
}

} // namespace

/*
 * Tests the tar reader on records built byte by byte, reaching cases an ordinary tar program would
 * not write on request. A header is made, patched if the test needs it and given a new checksum;
 * ArchiveBuilder joins records and data into an archive, and Reader opens it over a MemorySource.
 * The tests then either walk the whole archive or call the mtar functions one at a time to pin
 * down their results, including how errors of the source come through.
 */
#include "platform/microtar/microtar.h"
#include "tests/platform/microtar/memory_source.h"
#include "tests/platform/microtar/tar_walk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace vantrel::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Record = std::array<uint8_t, 512>;

enum class Sum { Unsigned, Signed };

// Fills the field with size - 1 zero-padded digits and a terminator: 0644 in 8 bytes becomes
// "0000644". The value must fit those digits; a 12-byte field holds 11 of them, which is just
// short of 8 GiB.
void put_octal(Record& record, size_t offset, size_t size, uint64_t value) {
    std::snprintf(reinterpret_cast<char*>(record.data() + offset), size, "%0*llo", static_cast<int>(size - 1),
                  static_cast<unsigned long long>(value));
}

void put_checksum(Record& record, Sum sum) {
    // The sum is taken with its own field read as eight spaces, so they must be in place before
    // adding up.
    std::memset(record.data() + 148, ' ', 8);
    int64_t total = 0;
    for (uint8_t byte : record) {
        // A signed sum counts 0xE9 as -23 instead of 233, which is 256 less for each byte above
        // 0x7F.
        total += sum == Sum::Signed ? static_cast<int8_t>(byte) : byte;
    }
    // Six digits and a terminator fill seven bytes; the eighth keeps its space, the usual layout
    // of this field.
    std::snprintf(reinterpret_cast<char*>(record.data() + 148), 8, "%06llo", static_cast<long long>(total));
}

// A POSIX ustar header record, checksum last.
Record header(const std::string& name, uint64_t size, uint8_t type = '0') {
    Record record{};
    // Longer names are cut at the 100-byte field, and one of exactly 100 has no terminator.
    // Shorter ones end in the zeros of the empty record.
    std::memcpy(record.data(), name.data(), std::min<size_t>(name.size(), 100));
    put_octal(record, 100, 8, 0644);
    put_octal(record, 124, 12, size);
    put_octal(record, 136, 12, 1234567890);
    record[156] = type;
    // Two literals, because "\0" followed directly by "00" would be read as one octal escape. The
    // eight bytes are the magic with its terminator and the version.
    std::memcpy(record.data() + 257,
                "ustar\0"
                "00",
                8);
    // Must come after every other field. A test that patches the record later has to call
    // put_checksum again, unless a wrong sum is what it wants.
    put_checksum(record, Sum::Unsigned);
    return record;
}

// Records followed by their data padded to whole records, then the two end records.
class ArchiveBuilder {
  public:
    ArchiveBuilder& entry(const Record& record, const Bytes& data = {}) {
        bytes_.insert(bytes_.end(), record.begin(), record.end());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        // Rounds up to whole records: a header with 3 data bytes makes 515, and (515 + 511) / 512
        // * 512 = 1024. Without data the length stays as it is.
        bytes_.resize((bytes_.size() + 511) / 512 * 512, 0);
        return *this;
    }
    Bytes finish() {
        bytes_.resize(bytes_.size() + 1024, 0);
        return bytes_;
    }

  private:
    Bytes bytes_;
};

// mtar_init gets the address of source, so a Reader has to stay where it was built; a copy's tar
// would still be tied to the first one's source.
class Reader {
  public:
    explicit Reader(Bytes bytes, uint32_t max_read = UINT32_MAX) : source(std::move(bytes), max_read) {
        mtar_init(&tar, &MemorySource::OPS, &source);
    }
    MemorySource source;
    mtar_t tar;
};

TEST(Microtar, EndRecordAtTheStartIsAnEmptyArchive) {
    Reader reader(Bytes(1024, 0));
    mtar_header_t header;
    EXPECT_EQ(mtar_read_header(&reader.tar, &header), MTAR_ENULLRECORD);
    // The end stays the end, without reading on.
    EXPECT_EQ(mtar_read_header(&reader.tar, &header), MTAR_ENULLRECORD);
    EXPECT_EQ(mtar_next(&reader.tar), MTAR_ENULLRECORD);
    // header.name is only a handy byte to read into. At the end of the archive reading data is an
    // error, not a count of 0.
    EXPECT_EQ(mtar_read_data(&reader.tar, header.name, 1), MTAR_EFAILURE);
}

TEST(Microtar, RecordWhoseChecksumFieldStartsWithZeroEndsTheArchive) {
    Record garbage = header("after", 10);
    // The checksum is not computed again, and the rest of the record is not zero. The first byte
    // of the field alone decides, so this is an end and not a bad checksum.
    garbage[148] = 0;
    Reader reader(ArchiveBuilder().entry(header("first", 3), {1, 2, 3}).entry(garbage).finish());
    TarWalk walk = tar_walk(&reader.tar);
    EXPECT_EQ(walk.end, MTAR_ENULLRECORD);
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].data, (Bytes{1, 2, 3}));
}

TEST(Microtar, ZeroTypeByteIsARegularFile) {
    // Old archives mark regular files with a zero byte instead of '0'; the reader must report both
    // as MTAR_TREG.
    Record record = header("old", 2, 0);
    Reader reader(ArchiveBuilder().entry(record, {7, 8}).finish());
    TarWalk walk = tar_walk(&reader.tar);
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].type, static_cast<uint32_t>(MTAR_TREG));
    EXPECT_EQ(walk.entries[0].data, (Bytes{7, 8}));
}

TEST(Microtar, ChecksumMaySumSignedBytes) {
    // Bytes above 0x7F make the signed and unsigned sums differ.
    Record record = header("caf\xe9\xe9", 0);
    // Replaces the unsigned sum that header wrote. The two 0xE9 bytes put the signed sum 512 below
    // it.
    put_checksum(record, Sum::Signed);
    Reader reader(ArchiveBuilder().entry(record).finish());
    mtar_header_t read;
    ASSERT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
    EXPECT_STREQ(read.name, "caf\xe9\xe9");

    // Raises the last of the six digits from 1 to 2, still valid octal. The sums lie 512 apart, so
    // being off by one matches neither.
    record[148 + 5]++; // neither sum now
    Reader broken(ArchiveBuilder().entry(record).finish());
    EXPECT_EQ(mtar_read_header(&broken.tar, &read), MTAR_EBADCHKSUM);
}

TEST(Microtar, NumbersInBase256) {
    Record record = header("big", 0);
    std::memset(record.data() + 124, 0, 12);
    // The top bit of the first byte marks a binary number, with the highest byte first in the rest
    // of the field.
    record[124] = 0x80;
    record[124 + 10] = 0x01; // 0x0102 = 258 bytes
    record[124 + 11] = 0x02;
    // All bits set is -1 in two's complement, a date before 1970, which the reader must keep
    // signed.
    std::memset(record.data() + 136, 0xFF, 12); // mtime -1
    put_checksum(record, Sum::Unsigned);
    Bytes data(258, 0x42);
    // The entry after the data proves the size was used: read as 0, it would make the reader take
    // the 0x42 bytes for a header.
    Reader reader(ArchiveBuilder().entry(record, data).entry(header("next", 0)).finish());
    TarWalk walk = tar_walk(&reader.tar);
    EXPECT_EQ(walk.end, MTAR_ENULLRECORD);
    ASSERT_EQ(walk.entries.size(), 2u);
    EXPECT_EQ(walk.entries[0].size, 258u);
    EXPECT_EQ(walk.entries[0].mtime, -1);
    EXPECT_EQ(walk.entries[0].data, data);
    EXPECT_EQ(walk.entries[1].name, "next");
}

TEST(Microtar, SizeBeyond8GiBInBase256) {
    Record record = header("huge", 0);
    std::memset(record.data() + 124, 0, 12);
    record[124] = 0x80;
    // Four bytes follow this one in the field, so it counts in units of 1 << 32. Eleven octal
    // digits end below 8 GiB, so this size needs the binary form.
    record[124 + 7] = 0x03; // 3 << 32 = 12 GiB
    put_checksum(record, Sum::Unsigned);
    // No data follows, and none is needed: the size and the remaining count come from the header
    // alone.
    Reader reader(ArchiveBuilder().entry(record).finish());
    mtar_header_t read;
    ASSERT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
    EXPECT_EQ(read.size, 3ull << 32);
    EXPECT_EQ(mtar_data_remaining(&reader.tar), 3ull << 32);
}

TEST(Microtar, MalformedNumbersAreRejected) {
    // One bad value each for size, mode and mtime: a letter inside the digits, a letter after
    // them, and 9, which is no octal digit.
    for (auto [offset, text] : {std::pair<size_t, const char*>{124, "12x4"}, {100, "0644z"}, {136, "9"}}) {
        Record record = header("bad", 0);
        std::memset(record.data() + offset, 0, 8);
        std::memcpy(record.data() + offset, text, std::strlen(text));
        // With a correct sum the record gets past the checksum, so the failure comes from the
        // number itself.
        put_checksum(record, Sum::Unsigned);
        Reader reader(ArchiveBuilder().entry(record).finish());
        mtar_header_t read;
        EXPECT_EQ(mtar_read_header(&reader.tar, &read), MTAR_EFAILURE) << offset << " " << text;
    }
    Record negative = header("negative", 0);
    // The same bytes that mean -1 for mtime are refused as a size.
    std::memset(negative.data() + 124, 0xFF, 12);
    put_checksum(negative, Sum::Unsigned);
    Reader reader(ArchiveBuilder().entry(negative).finish());
    mtar_header_t read;
    EXPECT_EQ(mtar_read_header(&reader.tar, &read), MTAR_EFAILURE);
}

TEST(Microtar, OctalFieldsWithSpaces) {
    Record record = header("spaced", 0);
    // Five spaces, the digits 17, a space and four zero bytes make up the 12-byte field; octal 17
    // is 15.
    std::memcpy(record.data() + 124, "     17 \0\0\0\0", 12); // 15, space-padded
    put_checksum(record, Sum::Unsigned);
    Reader reader(ArchiveBuilder().entry(record, Bytes(15, 1)).finish());
    TarWalk walk = tar_walk(&reader.tar);
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].data, Bytes(15, 1));
}

TEST(Microtar, LongNameWithoutTerminatorUpToTheLimit) {
    // The longest name accepted. Its data carries no terminator, so the reader has to add one, and
    // the long name must replace the "n" of the header behind it.
    const std::string name(MTAR_NAME_MAX, 'n');
    Reader reader(ArchiveBuilder()
                      .entry(header("././@LongLink", name.size(), 'L'), Bytes(name.begin(), name.end()))
                      .entry(header("n", 0))
                      .finish());
    mtar_header_t read;
    ASSERT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
    EXPECT_EQ(std::string(read.name), name);

    // One character more is refused outright rather than shortened.
    Bytes over(MTAR_NAME_MAX + 1, 'n');
    Reader too_long(ArchiveBuilder().entry(header("././@LongLink", over.size(), 'L'), over).finish());
    EXPECT_EQ(mtar_read_header(&too_long.tar, &read), MTAR_EFAILURE);
}

TEST(Microtar, ReadDataStopsAtTheEntryAndReportsItsEnd) {
    Reader reader(ArchiveBuilder().entry(header("f", 5), {1, 2, 3, 4, 5}).finish());
    uint8_t buffer[16];
    EXPECT_EQ(mtar_read_data(&reader.tar, buffer, sizeof buffer), MTAR_EFAILURE); // no header read yet
    mtar_header_t read;
    ASSERT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_read_data(&reader.tar, buffer, 3), 3);
    EXPECT_EQ(mtar_data_remaining(&reader.tar), 2u);
    // Asks for 16 but only 2 of the 5 bytes are left; the padding behind them must not be handed
    // out. After that a read gives 0, which marks the end of the entry.
    EXPECT_EQ(mtar_read_data(&reader.tar, buffer, sizeof buffer), 2);
    EXPECT_EQ(mtar_read_data(&reader.tar, buffer, sizeof buffer), 0);
    // Reading the header again gives the same entry without touching the source.
    ASSERT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
    EXPECT_STREQ(read.name, "f");
    EXPECT_EQ(mtar_next(&reader.tar), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ENULLRECORD);
}

TEST(Microtar, SourceErrorsReachTheCaller) {
    Bytes archive = ArchiveBuilder().entry(header("f", 600), Bytes(600, 9)).entry(header("g", 0)).finish();
    {
        Reader reader(archive);
        // Position 612 lies inside f's data. The source checks its limit only where a read starts,
        // so the read crossing it may still succeed; the one after it fails, and the walk must
        // report that.
        reader.source.fail_reads_after(512 + 100);
        TarWalk walk = tar_walk(&reader.tar);
        EXPECT_EQ(walk.end, MTAR_EREADFAIL);
    }
    {
        Reader reader(archive);
        reader.source.fail_seeks();
        // The failed rewind leaves the source at 0, so the header below can still be read.
        EXPECT_EQ(mtar_rewind(&reader.tar), MTAR_ESEEKFAIL);
        mtar_header_t read;
        ASSERT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
        EXPECT_EQ(mtar_next(&reader.tar), MTAR_ESEEKFAIL); // skipping the data needs a seek
    }
    {
        // Data read to its end leaves the source at the next header: no seek is needed to go on.
        Reader reader(ArchiveBuilder().entry(header("f", 512), Bytes(512, 9)).entry(header("g", 0)).finish());
        // Seeks would fail from here on, and f's 512 bytes fill their record with no padding to
        // skip, so the test passes only if mtar_next does without one.
        reader.source.fail_seeks();
        mtar_header_t read;
        ASSERT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
        uint8_t buffer[512];
        ASSERT_EQ(mtar_read_data(&reader.tar, buffer, sizeof buffer), 512);
        EXPECT_EQ(mtar_next(&reader.tar), MTAR_ESUCCESS);
        EXPECT_EQ(mtar_read_header(&reader.tar, &read), MTAR_ESUCCESS);
        EXPECT_STREQ(read.name, "g");
        // Refused seeks are recorded as well, so an empty list proves none was even tried.
        EXPECT_TRUE(reader.source.seeks().empty());
    }
}

TEST(Microtar, CloseClosesTheSource) {
    Reader reader(Bytes(1024, 0));
    EXPECT_EQ(mtar_close(&reader.tar), 0);
    EXPECT_TRUE(reader.source.closed());
}

TEST(Microtar, EveryErrorHasItsOwnText) {
    std::set<std::string> texts;
    // Relies on the error codes being consecutive, from MTAR_ENOTFOUND up to MTAR_ESUCCESS. Two
    // codes sharing a text would shrink the set below 9, and a new code in that range means
    // changing the count.
    for (int32_t error = MTAR_ENOTFOUND; error <= MTAR_ESUCCESS; ++error) {
        texts.insert(mtar_strerror(error));
    }
    EXPECT_EQ(texts.size(), 9u);
    // An unknown code gets a text of its own, not that of a real error.
    EXPECT_EQ(texts.count(mtar_strerror(-100)), 0u);
}

} // namespace
} // namespace vantrel::test

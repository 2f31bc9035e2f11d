// Our ustar archives read back through the system's tar reader (platform/microtar): names, types, sizes,
// times and data, and the name limit of the updater's reader.

#include "tools/vantrel_pack/pack_error.h"
#include "tools/vantrel_pack/ustar_writer.h"
#include "tests/platform/microtar/memory_source.h"
#include "tests/platform/microtar/tar_walk.h"
#include "tests/tools/vantrel_pack/pack_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vpack::test {
namespace {

// Writes archives with UstarWriter into a string stream and checks them from two sides. The first
// test feeds the finished bytes through microtar and compares each entry it returns, plus the
// total size and the raw magic; the second checks which names throw PackError. finish has to come
// before the bytes are taken, since the reader is expected to stop at a closing null record. This
// helper turns the stream's text into the byte vector that MemorySource reads.
std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(UstarWriter, TheSystemsReaderGetsBackEveryEntry) {
    std::ostringstream out;
    UstarWriter tar(out, 1700000000);
    std::vector<uint8_t> big = pattern(1025, 1);
    tar.add_directory("fonts");
    tar.add_file("fonts/a.font", big);
    tar.add_file("empty", {});
    tar.add_file("one record", pattern(512, 2));
    std::string long_name(100, 'n'); // fills the name field without a terminator
    tar.add_file(long_name, pattern(3, 3));
    tar.finish();
    std::vector<uint8_t> archive = bytes_of(out.str());
    // In records of 512 bytes: fonts takes 1, a.font 1 + 3 because 1025 bytes spill one byte into
    // a third record, empty 1, the next two files 1 + 1 each, and the end of the archive 2. That
    // is 12 records, or 6144 bytes.
    EXPECT_EQ(archive.size(), 512u * (1 + (1 + 3) + 1 + (1 + 1) + (1 + 1) + 2));

    vantrel::test::MemorySource source(archive);
    mtar_t reader;
    mtar_init(&reader, &vantrel::test::MemorySource::OPS, &source);
    vantrel::test::TarWalk walk = vantrel::test::tar_walk(&reader);
    EXPECT_EQ(walk.end, MTAR_ENULLRECORD);
    // Fatal, because the loop below uses the walk's positions to index expected.
    ASSERT_EQ(walk.entries.size(), 5u);
    const struct {
        std::string name;
        uint32_t type;
        uint32_t mode;
        std::vector<uint8_t> data;
    } expected[] = {
        {"fonts/", MTAR_TDIR, 0755, {}},
        {"fonts/a.font", MTAR_TREG, 0644, big},
        {"empty", MTAR_TREG, 0644, {}},
        {"one record", MTAR_TREG, 0644, pattern(512, 2)},
        {long_name, MTAR_TREG, 0644, pattern(3, 3)},
    };
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        const vantrel::test::TarEntry& entry = walk.entries[i];
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.type, expected[i].type) << entry.name;
        EXPECT_EQ(entry.mode, expected[i].mode) << entry.name;
        EXPECT_EQ(entry.mtime, 1700000000) << entry.name;
        EXPECT_EQ(entry.size, expected[i].data.size()) << entry.name;
        EXPECT_EQ(entry.data, expected[i].data) << entry.name;
    }
    // The literal is split so that the NUL escape does not take the two zeros after it as octal
    // digits, and the length 8 keeps the string from ending at that NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(archive.data()) + 257, 8), std::string("ustar\0"
                                                                                               "00",
                                                                                               8));
}

TEST(UstarWriter, NamesBeyondTheNameFieldAreRefused) {
    std::ostringstream out;
    UstarWriter tar(out, 0);
    EXPECT_THROW(tar.add_file(std::string(101, 'n'), {}), PackError);
    EXPECT_THROW(tar.add_directory(std::string(100, 'd')), PackError); // 101 with its "/"
    EXPECT_THROW(tar.add_file("", {}), PackError);
    // 99 characters and the added slash fill the field's 100 exactly.
    EXPECT_NO_THROW(tar.add_directory(std::string(99, 'd')));
}

} // namespace
} // namespace vpack::test

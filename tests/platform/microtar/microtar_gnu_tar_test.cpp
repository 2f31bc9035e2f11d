/*
 * Checks the tar reader against archives produced by GNU tar: a GnuTarTree makes the bytes, a
 * MemorySource feeds them to mtar, and tar_walk collects the entries and the code that ended the
 * walk. Whole archives must give back the names, modes, data and links that went in, in several
 * formats and with short reads. Long names and damaged archives follow, where the entries before
 * the trouble must still come out.
 */
#include "platform/microtar/microtar.h"
#include "tests/platform/microtar/gnu_tar.h"
#include "tests/platform/microtar/memory_source.h"
#include "tests/platform/microtar/tar_walk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vantrel::test {
namespace {

using Bytes = std::vector<uint8_t>;
using std::filesystem::perms;

// The same size and seed give the same bytes, so expected data is generated again instead of being
// kept from the setup.
Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct Expected {
    std::string name;
    uint32_t type;
    uint32_t mode;
    Bytes data;
    std::string linkname;
};

// A tree with every kind of entry the system meets: files of awkward sizes, nested folders, a link.
class GnuTarArchive : public ::testing::Test {
  protected:
    // The sizes cover the padding cases: 6 bytes leave most of a record empty, 0 has no data
    // record, 512 fills one exactly with no padding, and 1500 takes three records with 36 bytes
    // spare.
    void SetUp() override {
        tree.add_file("a.txt", text("hello\n"), perms(0644));
        tree.add_file("empty", {}, perms(0600));
        tree.add_file("exact512", random_bytes(512, 1), perms(0644));
        tree.add_folder("dir", perms(0755));
        tree.add_folder("dir/sub", perms(0700));
        tree.add_file("dir/sub/b.bin", random_bytes(1500, 2), perms(0640));
        tree.add_symlink("link", "a.txt");
        // Folders are named explicitly because the archive doesn't recurse. The order here must
        // match expected, which is compared by index.
        names = {"a.txt", "empty", "exact512", "dir", "dir/sub", "dir/sub/b.bin", "link"};
        // tar writes folder names with a trailing slash, so "dir" comes back as "dir/". The link's
        // 0777 is the mode Linux reports for symbolic links.
        expected = {
            {"a.txt", MTAR_TREG, 0644, text("hello\n"), ""},
            {"empty", MTAR_TREG, 0600, {}, ""},
            {"exact512", MTAR_TREG, 0644, random_bytes(512, 1), ""},
            {"dir/", MTAR_TDIR, 0755, {}, ""},
            {"dir/sub/", MTAR_TDIR, 0700, {}, ""},
            {"dir/sub/b.bin", MTAR_TREG, 0640, random_bytes(1500, 2), ""},
            {"link", MTAR_TSYM, 0777, {}, "a.txt"},
        };
    }

    static void expect_entries(const TarWalk& walk, const std::vector<Expected>& expected) {
        EXPECT_EQ(walk.end, MTAR_ENULLRECORD) << mtar_strerror(walk.end);
        // An assertion, since the loop indexes both lists by the same count; it leaves only this
        // helper, not the calling test.
        ASSERT_EQ(walk.entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const TarEntry& entry = walk.entries[i];
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(entry.name, expected[i].name);
            EXPECT_EQ(entry.type, expected[i].type);
            // Drops any file type bits above the permissions, so only the mode that was set is
            // compared.
            EXPECT_EQ(entry.mode & 07777, expected[i].mode);
            EXPECT_EQ(entry.size, expected[i].data.size());
            EXPECT_EQ(entry.data, expected[i].data);
            EXPECT_EQ(entry.linkname, expected[i].linkname);
            EXPECT_EQ(entry.mtime, GNU_TAR_MTIME);
        }
    }

    GnuTarTree tree;
    std::vector<std::string> names;
    std::vector<Expected> expected;
};

TEST_F(GnuTarArchive, EveryFormatGnuTarWritesReadsBackWhole) {
    for (const char* format : {"gnu", "oldgnu", "ustar", "v7"}) {
        SCOPED_TRACE(format);
        MemorySource source(tree.archive(format, names));
        mtar_t tar;
        mtar_init(&tar, &MemorySource::OPS, &source);
        expect_entries(tar_walk(&tar), expected);
    }
}

TEST_F(GnuTarArchive, ShortReadsAndSmallDataChunksGiveTheSameEntries) {
    // The source hands out at most 7 bytes a call, and 512 = 73 * 7 + 1, so a single record needs
    // at least 74 reads. A reader that took a short read for the end would fail at the first
    // header.
    MemorySource source(tree.archive("gnu", names), 7);
    mtar_t tar;
    mtar_init(&tar, &MemorySource::OPS, &source);
    expect_entries(tar_walk(&tar, 100), expected);
}

TEST_F(GnuTarArchive, SeeksOnlyForwardSoACompressedSourceServes) {
    MemorySource source(tree.archive("gnu", names));
    mtar_t tar;
    mtar_init(&tar, &MemorySource::OPS, &source);
    // Walk twice, the second time leaving data unread or half read.
    expect_entries(tar_walk(&tar), expected);
    // The rewind is the one step back allowed, and it explains why the check below accepts a seek
    // to 0.
    ASSERT_EQ(mtar_rewind(&tar), MTAR_ESUCCESS);
    mtar_header_t header;
    uint8_t half[256];
    int index = 0;
    while (mtar_read_header(&tar, &header) == MTAR_ESUCCESS) {
        // Even entries are read up to 256 bytes: a.txt ends within that and exact512 is left half
        // read. Odd ones are skipped untouched, among them the 1500 bytes of dir/sub/b.bin, so
        // mtar_next has to get past data in each state.
        if (index++ % 2 == 0) {
            mtar_read_data(&tar, half, sizeof half);
        }
        ASSERT_EQ(mtar_next(&tar), MTAR_ESUCCESS);
    }
    uint64_t last = 0;
    for (uint64_t seek : source.seeks()) {
        // Strictly greater: even a seek to the same offset twice counts as a failure, unless it is
        // the start.
        EXPECT_TRUE(seek == 0 || seek > last) << "seek to " << seek << " after " << last;
        last = seek;
    }
}

// Each long string exceeds the header's 100-byte name and link fields: deep has 206 characters,
// wide 150 and target 201. GNU tar stores them in extra entries ahead of the real one, and the
// count of 3 shows that the reader folds those in instead of reporting them.
TEST(GnuTarLongNames, GnuLongNameAndLongLinkEntries) {
    GnuTarTree tree;
    const std::string folder = std::string(70, 'd') + "/" + std::string(70, 'e');
    const std::string deep = folder + "/" + std::string(60, 'f') + ".txt";
    // Has no slash, so it could not be split into a prefix and a name.
    const std::string wide = std::string(150, 'w');
    const std::string target = std::string(90, 't') + "/" + std::string(110, 'u');
    tree.add_file(deep, text("deep"), perms(0644));
    tree.add_file(wide, text("wide"), perms(0644));
    tree.add_symlink("s", target);
    MemorySource source(tree.archive("gnu", {deep, wide, "s"}));
    mtar_t tar;
    mtar_init(&tar, &MemorySource::OPS, &source);
    TarWalk walk = tar_walk(&tar);
    EXPECT_EQ(walk.end, MTAR_ENULLRECORD);
    ASSERT_EQ(walk.entries.size(), 3u);
    EXPECT_EQ(walk.entries[0].name, deep);
    EXPECT_EQ(walk.entries[0].data, text("deep"));
    EXPECT_EQ(walk.entries[1].name, wide);
    EXPECT_EQ(walk.entries[1].data, text("wide"));
    EXPECT_EQ(walk.entries[2].name, "s");
    EXPECT_EQ(walk.entries[2].type, static_cast<uint32_t>(MTAR_TSYM));
    EXPECT_EQ(walk.entries[2].linkname, target);
}

TEST(GnuTarLongNames, UstarPrefixJoinsTheName) {
    GnuTarTree tree;
    // 201 characters, too long for the name field alone, but the slash splits it into a prefix of
    // 120 (up to 155 fit) and a name of 80 (up to 100 fit). The reader must put the slash back.
    const std::string deep = std::string(120, 'p') + "/" + std::string(80, 'n');
    tree.add_file(deep, text("prefixed"), perms(0644));
    MemorySource source(tree.archive("ustar", {deep}));
    mtar_t tar;
    mtar_init(&tar, &MemorySource::OPS, &source);
    TarWalk walk = tar_walk(&tar);
    EXPECT_EQ(walk.end, MTAR_ENULLRECORD);
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].name, deep);
    EXPECT_EQ(walk.entries[0].data, text("prefixed"));
}

TEST(GnuTarLongNames, NameBeyondTheLimitIsAnErrorNotACutName) {
    GnuTarTree tree;
    // 301 characters in all, with both parts short enough for common file systems, so the file
    // itself can be created.
    const std::string too_long = std::string(200, 'x') + "/" + std::string(100, 'y');
    tree.add_file("first", text("1"), perms(0644));
    tree.add_file(too_long, text("2"), perms(0644));
    MemorySource source(tree.archive("gnu", {"first", too_long}));
    mtar_t tar;
    mtar_init(&tar, &MemorySource::OPS, &source);
    TarWalk walk = tar_walk(&tar);
    EXPECT_EQ(walk.end, MTAR_EFAILURE);
    // The entry ahead of the overlong name is still delivered; the failure belongs to the second
    // one.
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].name, "first");
}

// Damaged archives: the walk stops with the error at the entry where the damage is.
class DamagedGnuTarArchive : public ::testing::Test {
  protected:
    // "one" takes 700 bytes in two records and "two" 3000 bytes in six, so damage behind the first
    // entry leaves that entry whole.
    void SetUp() override {
        tree.add_file("one", random_bytes(700, 3), perms(0644));
        tree.add_file("two", random_bytes(3000, 4), perms(0644));
        archive = tree.archive("gnu", {"one", "two"});
    }

    static constexpr size_t kSecondHeader = 512 + 1024; // after one's header and two records of data

    TarWalk walk(Bytes bytes) {
        MemorySource source(std::move(bytes));
        mtar_t tar;
        mtar_init(&tar, &MemorySource::OPS, &source);
        return tar_walk(&tar);
    }

    GnuTarTree tree;
    Bytes archive;
};

TEST_F(DamagedGnuTarArchive, CutInsideFileData) {
    // Keeps the second header and 1000 of its 3000 data bytes. The header is intact, so "two" is
    // still listed with its full size although its data can't be read.
    archive.resize(kSecondHeader + 512 + 1000);
    TarWalk result = walk(archive);
    EXPECT_EQ(result.end, MTAR_EREADFAIL);
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].data, random_bytes(700, 3));
    EXPECT_EQ(result.entries[1].name, "two");
    EXPECT_EQ(result.entries[1].size, 3000u);
}

TEST_F(DamagedGnuTarArchive, CutAtAnEntryBoundaryOrInsideAHeader) {
    // The first cut leaves nothing after "one", the second 100 bytes of the next header. Running
    // out of bytes without an end record is a read error, not a normal end.
    for (size_t size : {kSecondHeader, kSecondHeader + 100}) {
        Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(size));
        TarWalk result = walk(cut);
        EXPECT_EQ(result.end, MTAR_EREADFAIL) << size;
        EXPECT_EQ(result.entries.size(), 1u) << size;
    }
}

TEST_F(DamagedGnuTarArchive, CorruptedHeaderFailsItsChecksum) {
    for (size_t offset : {size_t{1}, size_t{124 + 5}, size_t{148 + 2}}) { // name, size, checksum itself
        Bytes corrupt = archive;
        // Flipping the lowest bit turns an octal digit into another octal digit, so the size and
        // checksum fields still parse and only the sum can reveal the damage. Each round starts
        // from a fresh copy.
        corrupt[kSecondHeader + offset] ^= 0x01;
        TarWalk result = walk(corrupt);
        EXPECT_EQ(result.end, MTAR_EBADCHKSUM) << offset;
        EXPECT_EQ(result.entries.size(), 1u) << offset;
    }
}

} // namespace
} // namespace vantrel::test

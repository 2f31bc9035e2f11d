// Unpacking tar archives onto the fake card: layout, filter, unsupported types, damaged archives, the three
// stored forms with detection, retries, progress, and names that would leave the destination.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/toolbox/tar/tar_archive.h"
#include "tests/lib/toolbox/support/toolbox_test.h"
#include "tests/lib/toolbox/tar/tar_builder.h"

namespace {

using tar_test::Bytes;
using tar_test::TarBuilder;
using toolbox_test::ToolboxTest;

struct Seen {
    std::vector<std::string> entries; // "name d" or "name f"
    bool skip_dirs = false;
};

// Filter given to the unpacker. It notes the entry before deciding, so a folder it turns down is
// in entries all the same; the false it returns makes the unpacker skip that entry. Files are
// accepted whatever skip_dirs says.
bool record_entry(const char* name, bool is_directory, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->entries.push_back(std::string(name) + (is_directory ? " d" : " f"));
    return !(is_directory && seen->skip_dirs);
}

class TarTest : public ToolboxTest {
  protected:
    // Puts archive at /ext/pkg/res.tar and unpacks it into destination; the unpack result (false when the
    // open already failed, with opened false).
    bool unpack(const Bytes& archive, TarOpenMode mode = TarOpenModeRead, Seen* seen = nullptr,
                const char* destination = "/ext") {
        fake_storage::put("/ext/pkg/res.tar", archive);
        bool result = false;
        run([&] {
            TarArchive* tar = tar_archive_alloc(storage());
            if (seen)
                tar_archive_set_file_callback(tar, record_entry, seen);
            // Kept outside the result, since a false from unpack alone does not tell a refused
            // open from a failed extraction.
            opened = tar_archive_open(tar, "/ext/pkg/res.tar", mode);
            if (opened)
                result = tar_archive_unpack_to(tar, destination, nullptr);
            tar_archive_free(tar);
        });
        // Checked after failed unpacks as well: freeing the archive must leave no file handle,
        // wherever the unpack stopped.
        EXPECT_EQ(fake_storage::live_handles(), 0u);
        return result;
    }
    // Everything under /ext but the archive's folder.
    std::vector<std::string> unpacked() {
        // Folders come out as "/ext/a/" and files as "/ext/c.txt=sea", so one comparison covers
        // kind, place and content. The order is that of the card's sorted paths, not that of the
        // archive, and any path beginning "/ext/pkg" is left out.
        std::vector<std::string> paths;
        for (const std::string& path : fake_storage::list("/ext"))
            if (path.rfind("/ext/pkg", 0) != 0)
                paths.push_back(path +
                                (fake_storage::is_dir(path) ? "/" : "=" + fake_storage::get_text(path)));
        return paths;
    }
    bool opened = false;
};

const Bytes kLayout = TarBuilder().dir("a/").file("a/b.txt", "bee").file("c.txt", "sea").finish();
const std::vector<std::string> kLayoutFiles = {"/ext/a/", "/ext/a/b.txt=bee", "/ext/c.txt=sea"};

TEST_F(TarTest, PlainArchiveUnpacksFoldersAndFiles) {
    Seen seen;
    EXPECT_TRUE(unpack(kLayout, TarOpenModeRead, &seen));
    EXPECT_EQ(unpacked(), kLayoutFiles);
    EXPECT_EQ(seen.entries, (std::vector<std::string>{"a/ d", "a/b.txt f", "c.txt f"}));
    EXPECT_TRUE(logged("[I][TarArch] Restoring '/ext'"));
    EXPECT_TRUE(logged("[D][TarArch] Extracting 3 bytes to 'a/b.txt'"));
}

TEST_F(TarTest, ParentFoldersAreMadeForFilesWhateverTheFilterSays) {
    Seen seen;
    seen.skip_dirs = true;
    // The filter turns down "x/" and "x/y/", yet both must appear because z.bin needs them. "p/q"
    // has no entry of its own in the archive and is made just for r.txt, which also covers a file
    // of no bytes.
    Bytes archive = TarBuilder().dir("x/").dir("x/y/").file("x/y/z.bin", "zz").file("p/q/r.txt", "").finish();
    EXPECT_TRUE(unpack(archive, TarOpenModeRead, &seen, "/ext/dest"));
    EXPECT_EQ(unpacked(), (std::vector<std::string>{"/ext/dest/", "/ext/dest/p/", "/ext/dest/p/q/",
                                                    "/ext/dest/p/q/r.txt=", "/ext/dest/x/", "/ext/dest/x/y/",
                                                    "/ext/dest/x/y/z.bin=zz"}));
    EXPECT_TRUE(logged("[W][TarArch] filter: skipping entry \"x/\""));
    EXPECT_TRUE(logged("[W][TarArch] filter: skipping entry \"x/y/\""));
}

TEST_F(TarTest, SymbolicLinksAreNotExtractedAndTheRestIs) {
    // The file after the link shows that the reader goes on at the right record once it has passed
    // over an entry it does not extract.
    Bytes archive = TarBuilder().file("one", "1").symlink("link", "one").file("two", "2").finish();
    EXPECT_TRUE(unpack(archive));
    EXPECT_EQ(unpacked(), (std::vector<std::string>{"/ext/one=1", "/ext/two=2"}));
    EXPECT_TRUE(logged("[W][TarArch] not extracting unsupported type \"link\""));
}

TEST_F(TarTest, LargeFilesCrossTheCopyBuffer) {
    // The letters repeat every 26 bytes, which does not divide a power of two, so a block lost,
    // doubled or swapped on a 512-byte boundary would change the text. 40000 bytes are 78 full
    // records and 64 bytes, so the padding of the last record must be dropped too.
    std::string big;
    for (int i = 0; i < 40000; i++)
        big.push_back(static_cast<char>('a' + i % 26));
    EXPECT_TRUE(unpack(TarBuilder().file("big", big).finish()));
    EXPECT_EQ(fake_storage::get_text("/ext/big"), big);
}

TEST_F(TarTest, ArchiveCutShortInAFileFails) {
    Bytes archive = TarBuilder().file("first", "ok").file("second", std::string(3000, 's')).finish();
    // The second file's data starts at 1536, after two headers and one data record of 512 bytes
    // each. The cut at 2748 leaves 1212 of its 3000 bytes.
    archive.resize(512 * 4 + 700); // inside the second file's data
    EXPECT_FALSE(unpack(archive));
    EXPECT_EQ(fake_storage::get_text("/ext/first"), "ok");
}

TEST_F(TarTest, EndRecordFirstExtractsNothingAndSucceeds) {
    // Two zero records of 512 bytes are the end mark of a tar archive, so this one is valid and
    // empty.
    EXPECT_TRUE(unpack(Bytes(1024, 0)));
    EXPECT_TRUE(unpacked().empty());
}

TEST_F(TarTest, BadChecksumFails) {
    Bytes archive = kLayout;
    // Bytes 148 to 155 of a tar header hold its checksum. This overwrites a digit of the stored
    // sum in the first header and leaves the fields it covers as they were, so nothing may be
    // unpacked.
    archive[150] = '7';
    EXPECT_FALSE(unpack(archive));
    EXPECT_TRUE(unpacked().empty());
}

TEST_F(TarTest, CompressedFormsAndDetection) {
    struct Case {
        Bytes archive;
        TarOpenMode mode;
        const char* detected;
    };
    // detected is null where the mode already names the form, as no detection line is expected
    // then. The heatshrink pairs are window and lookahead bits; 4 and 3 are the smallest that
    // heatshrink allows.
    const Case cases[] = {
        {kLayout, TarOpenModeReadAuto, "[D][TarArch] Tarball detected"},
        {tar_test::gzip_of(kLayout), TarOpenModeReadGzip, nullptr},
        {tar_test::gzip_of(kLayout), TarOpenModeReadAuto, "[D][TarArch] Gzip detected"},
        {tar_test::heatshrink_of(kLayout, 10, 5), TarOpenModeReadHeatshrink, nullptr},
        {tar_test::heatshrink_of(kLayout, 13, 4), TarOpenModeReadAuto, "[D][TarArch] Heatshrink detected"},
        {tar_test::heatshrink_of(kLayout, 4, 3), TarOpenModeReadAuto, "[D][TarArch] Heatshrink detected"},
    };
    for (const Case& c : cases) {
        // Files left by the previous form would otherwise satisfy the check for this one.
        fake_storage::reset();
        EXPECT_TRUE(unpack(c.archive, c.mode)) << static_cast<char>(c.mode);
        EXPECT_EQ(unpacked(), kLayoutFiles) << static_cast<char>(c.mode);
        if (c.detected) {
            EXPECT_TRUE(logged(c.detected)) << log();
        }
    }
}

// A card block that cannot be read fails the unpack, with the cause logged, wherever the archive needs it:
// inside a file's data or at the end, stored plain or decoded from several reads of the card.
TEST_F(TarTest, AnUnreadableByteFailsTheUnpackInEveryForm) {
    std::string noise;
    // A generator with a fixed seed, so the bytes are the same on each run. x is unsigned and
    // wraps at 32 bits by design; the top byte is taken because the low bits of such a generator
    // repeat quickly. The first two bytes are 0x00 and 0x41.
    for (uint32_t i = 0, x = 1; i < 30000; i++, x = x * 1103515245u + 12345u)
        noise.push_back(static_cast<char>(x >> 24)); // incompressible: the compressed forms span reads
    const Bytes archive = TarBuilder().file("first", "ok").file("noise", noise).finish();
    // Start of the two zero records that close the archive. The reader needs the first of them to
    // know that no entry follows, so an unreadable byte there must not pass for a normal end.
    const size_t end_record = archive.size() - 1024;
    struct Case {
        const char* form;
        Bytes stored;
        TarOpenMode mode;
    };
    const Case cases[] = {
        {"tar", archive, TarOpenModeRead},
        {"gzip", tar_test::gzip_of(archive), TarOpenModeReadGzip},
        {"heatshrink", tar_test::heatshrink_of(archive, 10, 5), TarOpenModeReadHeatshrink},
    };
    for (const Case& c : cases) {
        // The compressed forms need their last byte; a plain archive's last record is never read.
        size_t last = c.mode == TarOpenModeRead ? end_record : c.stored.size() - 1;
        for (size_t at : {c.stored.size() / 2, last}) {
            fake_storage::reset();
            // Set after reset, which gives a new card without faults. The offset counts in the
            // stored file, so for the compressed forms it is a position in the compressed bytes.
            fake_storage::card().unreadable_at = at;
            EXPECT_FALSE(unpack(c.stored, c.mode)) << c.form << ", byte " << at;
            EXPECT_TRUE(logged("[E][TarArch] Archive read failed")) << c.form << ", byte " << at << "\n"
                                                                    << log();
        }
    }
}

TEST_F(TarTest, HeatshrinkModeRefusesOtherFilesAndClosesThem) {
    // Sizes the decoder cannot serve, in an otherwise good stream.
    auto with_sizes = [](uint8_t window, uint8_t lookahead) {
        Bytes archive = tar_test::heatshrink_of(kLayout, 8, 4);
        // Bytes 5 and 6 of the header are the window and lookahead bits, after the four letters
        // and the 1.
        archive[5] = window;
        archive[6] = lookahead;
        return archive;
    };
    // In turn: no heatshrink header at all, a header that ends before its lookahead byte, sizes
    // below the minimum of 4 and 3, a lookahead not smaller than the window, and zeros.
    const Bytes cases[] = {kLayout, Bytes{'H', 'S', 'D', 'S', 1, 8}, with_sizes(3, 2), with_sizes(8, 8),
                           with_sizes(0, 0)};
    for (const Bytes& archive : cases) {
        fake_storage::reset();
        bool closed = false;
        fake_storage::put("/ext/pkg/res.tar", archive);
        run([&] {
            TarArchive* tar = tar_archive_alloc(storage());
            opened = tar_archive_open(tar, "/ext/pkg/res.tar", TarOpenModeReadHeatshrink);
            // Asked before the free, while tar still exists. A false here shows that the refused
            // open left no file open in the archive object.
            closed = !tar_archive_get_read_progress(tar, nullptr, nullptr);
            tar_archive_free(tar);
        });
        EXPECT_FALSE(opened);
        EXPECT_TRUE(closed);
    }
}

TEST_F(TarTest, UnrecognisedFileIsTakenAsTarAndFailsOnItsFirstHeader) {
    Bytes zip = {'P', 'K', 3, 4};
    // Long enough for a whole 512-byte header, so the unpack fails on what the header holds and
    // not on a short file. The open itself succeeds, as tar is the fallback.
    zip.resize(2000, 0x41);
    EXPECT_FALSE(unpack(zip, TarOpenModeReadAuto));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(logged("[W][TarArch] File format cannot be recognized, assuming TAR"));
}

TEST_F(TarTest, MissingFileDoesNotOpen) {
    bool result = true;
    run([&] {
        TarArchive* tar = tar_archive_alloc(storage());
        // Each further open is tried only if the one before returned false, so a false result
        // covers all three. The initial true would remain if the body never got here.
        result = tar_archive_open(tar, "/ext/none.tar", TarOpenModeReadAuto) ||
                 tar_archive_open(tar, "/ext/none.tar", TarOpenModeRead) ||
                 tar_archive_open(tar, "/ext/none.tar", static_cast<TarOpenMode>('x'));
        tar_archive_free(tar);
    });
    EXPECT_FALSE(result);
    EXPECT_TRUE(logged("[E][TarArch] Cannot open file: /ext/none.tar"));
}

TEST_F(TarTest, ReadProgressCountsStoredBytes) {
    Bytes archive = tar_test::gzip_of(kLayout);
    fake_storage::put("/ext/pkg/res.tgz", archive);
    // Start values that the checks below reject for before and after: a failed ASSERT_TRUE leaves
    // only the lambda, and the checks after run still take place.
    int32_t before = -1, after = -1, total = -1;
    bool write_mode = true;
    run([&] {
        TarArchive* tar = tar_archive_alloc(storage());
        ASSERT_TRUE(tar_archive_open(tar, "/ext/pkg/res.tgz", TarOpenModeReadGzip));
        ASSERT_TRUE(tar_archive_get_read_progress(tar, &before, &total));
        ASSERT_TRUE(tar_archive_unpack_to(tar, "/ext", nullptr));
        // Progress is the position in the stored gzip file, so at the end it equals the compressed
        // size and not that of the tar inside.
        ASSERT_TRUE(tar_archive_get_read_progress(tar, &after, nullptr));
        tar_archive_free(tar);
        tar = tar_archive_alloc(storage());
        // Put back to -1 so that a write to it by the refused call in write mode would show.
        total = -1;
        ASSERT_TRUE(tar_archive_open(tar, "/ext/new.tar", TarOpenModeWrite));
        write_mode = tar_archive_get_read_progress(tar, &before, &total);
        tar_archive_free(tar);
    });
    EXPECT_EQ(before, 0);
    EXPECT_EQ(total, -1); // untouched by the refused call
    EXPECT_EQ(after, static_cast<int32_t>(archive.size()));
    EXPECT_FALSE(write_mode);
}

TEST_F(TarTest, OpenFailuresAreRetriedAndMkdirFailuresToo) {
    fake_storage::card().fail_write_opens = 3;
    fake_storage::card().fail_mkdirs = 2;
    EXPECT_TRUE(unpack(TarBuilder().file("deep/f", "x").finish()));
    EXPECT_EQ(fake_storage::get_text("/ext/deep/f"), "x");
    // Both kinds of failure draw on the same ten tries of an entry: the failed parent folder
    // leaves 9, and the three failed opens leave 8, 7 and 6. The next open succeeds, so 5 is never
    // logged.
    EXPECT_TRUE(logged("[W][TarArch] Failed to create parent path '/ext/deep', retries: 9")) << log();
    EXPECT_TRUE(logged("[W][TarArch] Failed to open '/ext/deep/f', retries: 8"));
    EXPECT_TRUE(logged("[W][TarArch] Failed to open '/ext/deep/f', retries: 6"));
    EXPECT_FALSE(logged("retries: 5"));
}

TEST_F(TarTest, TenFailedOpensFailTheEntry) {
    // Exactly the number of tries, counted down from 9 to 0. The knob is used up by then and "g"
    // could be opened, so its absence shows that the unpack stops at the failed entry.
    fake_storage::card().fail_write_opens = 10;
    EXPECT_FALSE(unpack(TarBuilder().file("f", "x").file("g", "y").finish()));
    EXPECT_TRUE(logged("[W][TarArch] Failed to open '/ext/f', retries: 0"));
    EXPECT_FALSE(fake_storage::exists("/ext/g"));
}

TEST_F(TarTest, NamesThatLeaveTheDestinationAreRefusedSayingWhy) {
    // A backslash separates components just as a slash does. "a/../../evil.txt" goes into a, back
    // to the destination and then above it, while "a/.." ends at the destination itself and so
    // leaves no name for a file.
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"../evil.txt", "'..' leaves '/ext/dest'"},
        {"a/../../evil.txt", "'..' leaves '/ext/dest'"},
        {"./../evil.txt", "'..' leaves '/ext/dest'"},
        {"..\\evil", "'..' leaves '/ext/dest'"},
        {"a\\..\\..\\x", "'..' leaves '/ext/dest'"},
        {"/etc/evil", "absolute name"},
        {"\\evil", "absolute name"},
        {"a/..", "it names no file"},
    };
    for (const auto& c : cases) {
        fake_storage::reset();
        // The neighbours show how far the unpack gets: "before" stays on the card, the refused
        // entry ends the run and "after" is not reached.
        Bytes archive = TarBuilder().file("before", "1").file(c.name, "evil").file("after", "2").finish();
        EXPECT_FALSE(unpack(archive, TarOpenModeRead, nullptr, "/ext/dest")) << c.name;
        // The name in the message ties the line to its case, because the log gathers over the
        // whole loop.
        EXPECT_TRUE(logged(std::string("[E][TarArch] Refusing entry \"") + c.name + "\": " + c.why)) << log();
        EXPECT_EQ(unpacked(), (std::vector<std::string>{"/ext/dest/", "/ext/dest/before=1"})) << c.name;
    }
}

// "." components and ".." that stays inside resolve to the name they mean, for the filter as for the card.
TEST_F(TarTest, NamesThatStayInsideOnceResolvedAreUnpackedWhereTheyPoint) {
    Bytes archive = TarBuilder()
                        .dir("./")
                        .dir("./data/")
                        .file("data/./a", "1")
                        .file("data/../inside.txt", "2")
                        .file("./x//y", "3")
                        .file("data/sub/../b", "4")
                        .finish();
    Seen seen;
    EXPECT_TRUE(unpack(archive, TarOpenModeRead, &seen, "/ext/dest"));
    // The filter sees resolved names: "data/../inside.txt" arrives as "inside.txt" and "./x//y" as
    // "x/y". The entry "./" is the destination itself and is not offered to the filter.
    EXPECT_EQ(seen.entries,
              (std::vector<std::string>{"data/ d", "data/a f", "inside.txt f", "x/y f", "data/b f"}));
    // "data/sub" is absent: the path is resolved before parent folders are made, so a folder that
    // ".." cancels is not created.
    EXPECT_EQ(unpacked(), (std::vector<std::string>{"/ext/dest/", "/ext/dest/data/", "/ext/dest/data/a=1",
                                                    "/ext/dest/data/b=4", "/ext/dest/inside.txt=2",
                                                    "/ext/dest/x/", "/ext/dest/x/y=3"}));
}

TEST_F(TarTest, AFileThatCannotBeCreatedFailsWithItsCauseLogged) {
    // Ten failures use up the tries of the entry, which adds an error line to the warnings of the
    // single tries.
    fake_storage::card().fail_write_opens = 10;
    EXPECT_FALSE(unpack(TarBuilder().file("f", "x").finish()));
    EXPECT_TRUE(logged("[E][TarArch] Cannot create '/ext/f'")) << log();
}

TEST_F(TarTest, DotsInsideNamesAreFine) {
    // Only a component that is exactly ".." goes up; "a..b", "..c" and "..." are ordinary names.
    // The folder entry "/" is accepted, unlike "/etc/evil", and adds nothing to the card.
    Bytes archive = TarBuilder().file("a..b/..c", "1").file("x/.../y", "2").dir("/").finish();
    EXPECT_TRUE(unpack(archive));
    EXPECT_EQ(unpacked(), (std::vector<std::string>{"/ext/a..b/", "/ext/a..b/..c=1", "/ext/x/", "/ext/x/.../",
                                                    "/ext/x/.../y=2"}));
}

} // namespace

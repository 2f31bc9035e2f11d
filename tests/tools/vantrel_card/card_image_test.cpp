// The card image library on images it makes: layout, file round trips, folders, removal, errors
// and the consistency check. One card is shared by the suite; each test works in folders of its own.
#include "tools/card_image/card_image.h"

#include "tests/tools/vantrel_card/card_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using vcard::CardEntry;
using vcard::CardError;
using vcard::CardImage;
using vcard::Volume;

// Shared by the set-up and the expected layout, so the two change together.
constexpr uint64_t CARD_MIB = 300;

// Runs an operation that must fail and answers its message.
template <typename F> std::string failure(F&& operation) {
    // Catches CardError alone; any other exception leaves this function and fails the test.
    try {
        operation();
    } catch (const CardError& e) {
        return e.what();
    }
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and can't be used in a
    // function that returns a string.
    ADD_FAILURE() << "the operation did not fail";
    return "";
}

// Turns entries into short strings that matchers can compare: a folder is "a dir/" and a file is
// "b.txt 3", with its size in bytes.
std::vector<std::string> listing(const std::vector<CardEntry>& entries) {
    std::vector<std::string> out;
    for (const CardEntry& e : entries) {
        out.push_back(e.directory ? e.path + "/" : e.path + " " + std::to_string(e.size));
    }
    return out;
}

// The image lives as long as the suite, but each test opens it anew and closes it when the fixture
// is destroyed. That order matters because a second open image is refused, so nothing may keep a
// CardImage past its test.
class CardImageTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(card_test_dir());
        CardImage::create(image(), CARD_MIB);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static fs::path image() { return *dir_ / "card.img"; }
    void SetUp() override { card = std::make_unique<CardImage>(image()); }
    // Checks the card after each test, so damage is reported by the test that caused it. The card
    // can be null if opening failed, or if a test closed it and could not open it again.
    void TearDown() override {
        if (card) {
            EXPECT_THAT(card->check(), testing::IsEmpty());
        }
    }

    std::unique_ptr<CardImage> card;

  private:
    static fs::path* dir_;
};

fs::path* CardImageTest::dir_ = nullptr;

TEST_F(CardImageTest, CreateLaysOutTheDevicePartitionsAndVolumes) {
    auto parts = card->partitions();
    // With 512-byte sectors, 2048 is 1 MiB and 524288 is 256 MiB. The user partition gets the
    // rest: 614400 - 2048 - 524288 = 88064 sectors, or 43 MiB.
    EXPECT_EQ(parts[0].first, 2048u);
    EXPECT_EQ(parts[0].sectors, 524288u);
    EXPECT_EQ(parts[1].first, 2048u + 524288u);
    EXPECT_EQ(parts[1].sectors, CARD_MIB * 2048 - 2048 - 524288);
    EXPECT_EQ(parts[0].type, 0x07); // exFAT
    EXPECT_EQ(parts[1].type, 0x07);
    EXPECT_EQ(card->fs_type(Volume::Backup), FS_EXFAT);
    EXPECT_EQ(card->fs_type(Volume::External), FS_EXFAT);
    EXPECT_EQ(card->label(Volume::Backup), "");
    EXPECT_EQ(card->label(Volume::External), "Vantrel SD");
    // Sparse: formatting touched little of the 300 MiB.
    struct stat st {};
    ASSERT_EQ(::stat(image().c_str(), &st), 0);
    EXPECT_EQ(fs::file_size(image()), CARD_MIB << 20);
    // st_blocks counts units of 512 bytes whatever the block size of the host, so this compares
    // the allocated bytes with 8 MiB. It needs a scratch folder on a file system with sparse
    // files.
    EXPECT_LT(st.st_blocks * 512, 8 << 20);
    EXPECT_THAT(card->check(), testing::IsEmpty());
}

TEST_F(CardImageTest, FilesOfEverySizeReadBackOnBothVolumes) {
    // Sizes around the sector, the cluster and the transfer chunk.
    const size_t sizes[] = {0, 1, 511, 512, 4097, 65536, 65537, 300001};
    for (const char* root : {"/bkp", "/ext"}) {
        card->make_dir(std::string(root) + "/sizes", false);
        for (size_t n : sizes) {
            std::string path = std::string(root) + "/sizes/file " + std::to_string(n) + ".bin";
            // The size is also the seed of the pattern, so one file's data read back under
            // another's name would be noticed.
            card->write(path, pattern(n, static_cast<uint32_t>(n)), false);
        }
    }
    card.reset(); // everything must be on the image, not in the open object
    // The old object must be gone before this line. Assigning without the reset would construct
    // the second CardImage while the first is still open, and that throws.
    card = std::make_unique<CardImage>(image());
    for (const char* root : {"/bkp", "/ext"}) {
        for (size_t n : sizes) {
            std::string path = std::string(root) + "/sizes/file " + std::to_string(n) + ".bin";
            EXPECT_EQ(card->read(path), pattern(n, static_cast<uint32_t>(n))) << path;
        }
    }
}

TEST_F(CardImageTest, WriteReplacesAFileOfThatName) {
    // The second write is far shorter than the first, so a tail left from the 100000 bytes would
    // show in both the data and the listed size.
    card->write("/ext/replaced.txt", pattern(100000, 1), false);
    card->write("/ext/replaced.txt", pattern(10, 2), false);
    EXPECT_EQ(card->read("/ext/replaced.txt"), pattern(10, 2));
    EXPECT_THAT(listing(card->list("/ext/replaced.txt", false)), testing::ElementsAre("replaced.txt 10"));
}

TEST_F(CardImageTest, ListSortsByNameAndRecursesFolderBeforeContents) {
    card->write("/ext/tree/b.txt", pattern(3, 1), true);
    card->write("/ext/tree/a dir/inner/deep.bin", pattern(1000, 2), true);
    card->write("/ext/tree/a dir/z", pattern(0, 3), true);
    card->make_dir("/ext/tree/empty", false);
    // Entry paths are relative to the listed folder, and "empty/" sorts among the files by name,
    // so folders aren't grouped first.
    EXPECT_THAT(listing(card->list("/ext/tree", false)), testing::ElementsAre("a dir/", "b.txt 3", "empty/"));
    // Each folder is followed at once by its whole contents, so "a dir/inner/deep.bin" comes
    // before "a dir/z". The trailing slash in the argument makes no difference.
    EXPECT_THAT(listing(card->list("/ext/tree/", true)),
                testing::ElementsAre("a dir/", "a dir/inner/", "a dir/inner/deep.bin 1000", "a dir/z 0",
                                     "b.txt 3", "empty/"));
}

TEST_F(CardImageTest, ParentFoldersAreMadeOnlyWhenAskedFor) {
    EXPECT_EQ(failure([&] { card->write("/ext/nowhere/f.txt", pattern(1, 1), false); }),
              "/ext/nowhere/f.txt: parent folder /ext/nowhere does not exist");
    EXPECT_EQ(failure([&] { card->make_dir("/ext/nowhere/sub", false); }),
              "/ext/nowhere/sub: parent folder /ext/nowhere does not exist");
    // The failed calls must not have created the parent on their way to the error.
    EXPECT_THAT(card->list("/ext", false),
                testing::Not(testing::Contains(testing::Field(&CardEntry::path, "nowhere"))));
    card->write("/ext/made/on/the/way.txt", pattern(5, 1), true);
    EXPECT_EQ(card->read("/ext/made/on/the/way.txt"), pattern(5, 1));
    card->make_dir("/ext/made/on", true); // exists: fine with parents
    // A volume root counts as an existing folder, so this succeeds too.
    card->make_dir("/ext", true);
    // The same folder was accepted above; without the parents flag its existence is an error.
    EXPECT_EQ(failure([&] { card->make_dir("/ext/made/on", false); }), "/ext/made/on: already exists");
}

TEST_F(CardImageTest, RemoveTakesFilesAndEmptyFoldersAndTreesOnlyRecursively) {
    card->write("/bkp/rm/keep/a.bin", pattern(70000, 1), true);
    card->write("/bkp/rm/keep/sub/b.bin", pattern(10, 2), true);
    card->write("/bkp/rm/file.txt", pattern(10, 3), true);
    card->make_dir("/bkp/rm/empty", false);
    card->remove("/bkp/rm/file.txt", false);
    card->remove("/bkp/rm/empty", false);
    // The refusal must come before anything is deleted; the listing below still finds both files
    // under "keep".
    EXPECT_EQ(failure([&] { card->remove("/bkp/rm/keep", false); }), "/bkp/rm/keep: directory not empty");
    EXPECT_THAT(listing(card->list("/bkp/rm", true)),
                testing::ElementsAre("keep/", "keep/a.bin 70000", "keep/sub/", "keep/sub/b.bin 10"));
    card->remove("/bkp/rm", true);
    EXPECT_EQ(failure([&] { card->list("/bkp/rm", false); }), "/bkp/rm: no such file or directory");
    // Recursion removes folders, but the root of a volume stays refused even then.
    EXPECT_EQ(failure([&] { card->remove("/bkp", true); }), "/bkp: cannot remove a volume root");
}

TEST_F(CardImageTest, ErrorsNameThePathAndTheReason) {
    card->write("/ext/errors/file.txt", pattern(4, 1), true);
    // The operation is kept as a callable, so it runs inside failure() in the loop and not while
    // the table is built.
    struct Case {
        std::function<void()> operation;
        const char* message;
    };
    // "/extra" begins with the letters of "/ext" but is no card path. For a longer path the
    // message names the first part that stops the walk: "/ext/errors/no/such/f" reports
    // "/ext/errors/no", and "file.txt/x/y" reports file.txt. Asking for parents doesn't turn an
    // existing file into a folder.
    const Case cases[] = {
        {[&] { card->list("/extra", false); }, "/extra: not a card path (paths begin with /bkp or /ext)"},
        {[&] { card->read("/ext/errors/missing"); }, "/ext/errors/missing: no such file or directory"},
        {[&] { card->read("/ext/errors/no/such/f"); },
         "/ext/errors/no/such/f: no such directory /ext/errors/no"},
        {[&] { card->read("/ext/errors/file.txt/x"); },
         "/ext/errors/file.txt/x: /ext/errors/file.txt is not a directory"},
        {[&] { card->read("/ext/errors"); }, "/ext/errors: is a directory"},
        {[&] { card->write("/ext/errors", pattern(1, 1), false); }, "/ext/errors: is a directory"},
        {[&] { card->read("/ext/errors/file.txt/x/y"); },
         "/ext/errors/file.txt/x/y: /ext/errors/file.txt is not a directory"},
        {[&] { card->write("/ext/errors/file.txt/x", pattern(1, 1), true); },
         "/ext/errors/file.txt/x: /ext/errors/file.txt is not a directory"},
        {[&] { card->make_dir("/ext/errors/file.txt", true); }, "/ext/errors/file.txt: not a directory"},
        {[&] { card->remove("/ext/errors/missing", false); },
         "/ext/errors/missing: no such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.operation), c.message);
    }
}

TEST_F(CardImageTest, AFullVolumeKeepsNoHalfWrittenFile) {
    // /ext of this card holds about 43 MiB.
    std::vector<uint8_t> big(48 << 20, 0x5A);
    // 48 MiB can't fit in the 43 MiB user partition, so the write must fail for want of space.
    EXPECT_EQ(failure([&] { card->write("/ext/too big.bin", big, false); }), "/ext/too big.bin: volume full");
    // The name must be gone as well, otherwise a truncated file would look like a good one.
    EXPECT_EQ(failure([&] { card->list("/ext/too big.bin", false); }),
              "/ext/too big.bin: no such file or directory");
    card->write("/ext/after full.txt", pattern(100, 1), false); // the space came back
    EXPECT_EQ(card->read("/ext/after full.txt"), pattern(100, 1));
}

TEST_F(CardImageTest, OnlyOneImageIsOpenAtATime) {
    // The fixture already holds this image open, so the constructor must throw even though the
    // file itself is valid.
    EXPECT_THAT(failure([&] { CardImage second(image()); }), HasSubstr("another card image is open"));
}

TEST(CardImageCreate, RefusesSizesThatCannotHoldTheLayout) {
    fs::path dir = card_test_dir();
    // The table takes 1 MiB and the backup partition 256 MiB, so 257 MiB would leave nothing for
    // the user partition.
    EXPECT_THAT(failure([&] { CardImage::create(dir / "small.img", 257); }),
                HasSubstr("small.img: image too small: 257 MiB, a card needs at least 258 MiB"));
    EXPECT_FALSE(fs::exists(dir / "small.img"));
    // 3u << 20 MiB is 3 TiB, or 6442450944 sectors of 512 bytes, more than a 32-bit sector number
    // can hold.
    EXPECT_THAT(failure([&] { CardImage::create(dir / "huge.img", 3u << 20); }),
                HasSubstr("image too large"));
    EXPECT_THAT(failure([&] { CardImage::create(dir / "no/such/dir/c.img", 300); }),
                HasSubstr("no/such/dir/c.img: no such file"));
    fs::remove_all(dir);
}

// Cards the tool did not make: what opens, what does not, and what the check says.
TEST(CardImageOpen, UnusableVolumesFailOnlyTheirOwnOperations) {
    fs::path dir = card_test_dir();
    EXPECT_EQ(failure([&] { CardImage missing(dir / "missing.img"); }),
              (dir / "missing.img").string() + ": no such file");

    vcard::ImageDrive::create_sparse(dir / "blank.img", 300 << 20);
    {
        // Opening succeeds without a partition table; the error comes from the operations. The
        // braces here and below close each image before the next one is opened, as two can't be
        // open together.
        CardImage blank(dir / "blank.img");
        EXPECT_EQ(failure([&] { blank.list("/ext", false); }), "/ext: no partition table on the card");
        EXPECT_THAT(blank.check(), testing::ElementsAre("/bkp: no partition table on the card",
                                                        "/ext: no partition table on the card"));
    }

    // A card cut short: partition 2 runs past the end of the file, partition 1 still works.
    CardImage::create(dir / "cut.img", 300);
    // Partition 1 ends at 257 MiB and lies wholly within the 280 MiB left, while partition 2 would
    // run to 300 MiB.
    fs::resize_file(dir / "cut.img", 280 << 20);
    {
        CardImage cut(dir / "cut.img");
        cut.write("/bkp/still.txt", pattern(10, 1), false);
        EXPECT_EQ(cut.read("/bkp/still.txt"), pattern(10, 1));
        // The message has the path asked for, then the volume, then the reason. check() has no
        // such path and starts with the volume.
        EXPECT_EQ(failure([&] { cut.read("/ext/a"); }),
                  "/ext/a: /ext: image too small: partition 2 ends beyond the end of the image");
        EXPECT_THAT(cut.check(), testing::ElementsAre(
                                     "/ext: image too small: partition 2 ends beyond the end of the image"));
    }

    // A partition whose boot sector was wiped.
    CardImage::create(dir / "wiped.img", 300);
    // Declared outside the braces so that it outlives the temporary CardImage, which is closed
    // before the file is changed from outside.
    vcard::PartitionEntry backup;
    { backup = CardImage(dir / "wiped.img").partitions()[0]; }
    {
        // Opening with both in and out keeps the contents; out alone would truncate the image.
        std::fstream f(dir / "wiped.img", std::ios::in | std::ios::out | std::ios::binary);
        // The partition entry counts sectors, so 2048 becomes the byte offset 1048576.
        f.seekp(static_cast<std::streamoff>(backup.first) * 512);
        f.write(std::string(512, '\0').data(), 512);
    }
    {
        CardImage wiped(dir / "wiped.img");
        EXPECT_EQ(failure([&] { wiped.list("/bkp", false); }), "/bkp: volume not formatted");
        // The other volume still mounts and is merely empty, which is what keeps the failures
        // apart.
        EXPECT_TRUE(wiped.list("/ext", false).empty());
        EXPECT_THAT(wiped.check(), testing::ElementsAre("/bkp: volume not formatted"));
    }
    fs::remove_all(dir);
}

TEST(CardImageCheck, ReportsABackupPartitionTheDeviceRefuses) {
    // An older layout: a 600 MiB partition 1, made straight with the FAT layer.
    fs::path dir = card_test_dir();
    vcard::ImageDrive::create_sparse(dir / "old.img", 700 << 20);
    {
        // The FAT calls below work on drive 0 through this object, so it must live until they are
        // done. It must also be closed before CardImage opens the same file.
        vcard::ImageDrive drive(dir / "old.img");
        std::vector<uint8_t> work(4096);
        // Sizes are in sectors: 600 * 2048 = 1228800 is 600 MiB. The second asks for more than is
        // left and is cut to the rest of the drive, and the zero ends the list.
        FatPartitionTable table{{600 * 2048, 0xFFFFFFFF, 0, 0}};
        ASSERT_EQ(f_fdisk(0, &table, work.data(), 4096), FR_OK);
        FatMkfsParams exfat{FM_EXFAT, 0, 0};
        ASSERT_EQ(f_mkfs("0:", &exfat, work.data(), 4096), FR_OK);
        ASSERT_EQ(f_mkfs("1:", &exfat, work.data(), 4096), FR_OK);
    }
    std::vector<std::string> problems = CardImage(dir / "old.img").check();
    // The layout is readable and both volumes are formatted, so the size of partition 1 must be
    // the single complaint.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("/bkp: backup partition is too big ("));
    fs::remove_all(dir);
}

} // namespace

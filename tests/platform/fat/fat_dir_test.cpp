// Names and directories on every volume type: long names, short-name tails, case, listing,
// mkdir, unlink, rename and labels.
#include "tests/platform/fat/fat_test_support.h"

#include <algorithm>

namespace {

using Names = std::vector<std::string>;

// The fixture runs against a freshly formatted volume of the kind in the test parameter. The tests
// keep one body for the FAT types and exFAT, and is_exfat() picks the expectation where the two
// differ, as with the case of labels.
class Directories : public FormattedVolume {
  protected:
    bool is_exfat() const { return GetParam().fs_type == FS_EXFAT; }
    // Passing no data leaves a file of zero bytes, so a test about names uses up directory entries
    // and no data clusters.
    void touch(const std::string& path) { write_file(path.c_str(), {}); }
};

TEST_P(Directories, LongNamesKeepTheirSpellingAndMatchWithoutCase) {
    // The names differ in what they ask of the directory code: plain lower case, plain upper case,
    // spaces with a four-letter extension, several dots, bytes above 0x7F, and the longest name
    // allowed, 255 characters.
    const std::string names[] = {
        "a.txt",
        "README.TXT",
        "Long File Name With Spaces.text",
        "multi.dots.in.name.tar.gz",
        "caf\xE9 cr\xE8me \xFF.txt", // Latin-1
        std::string(255, 'n'),
    };
    for (const std::string& n : names) {
        // The data is as long as the name (5, 10, 31, 25, 16 and 255 bytes), so a lookup that
        // lands on the wrong file shows up as a wrong size.
        write_file(("0:/" + n).c_str(), pattern(n.size(), 1));
    }
    remount();
    // The listing is compared unsorted: entries must come back in the order they were created.
    Names listed = list_dir("0:/");
    EXPECT_EQ(listed, Names(std::begin(names), std::end(names)));
    for (const std::string& n : names) {
        std::string upper = n;
        for (char& c : upper) {
            // Plain char may be signed, and then 0xE9 would compare as a negative number and miss
            // the range below.
            uint8_t u = static_cast<uint8_t>(c);
            // In Latin-1 the lower-case letters from 0xE0 to 0xFE sit 0x20 above their capitals,
            // so 0xE9 becomes 0xC9. 0xF7 is the division sign and has no case, and the capital of
            // 0xFF lies outside Latin-1, so both stay as they are.
            if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) {
                c = static_cast<char>(u - 0x20);
            }
        }
        EXPECT_EQ(read_file(("0:/" + upper).c_str()), pattern(n.size(), 1)) << n;
    }
}

TEST_P(Directories, BadNamesAreRefused) {
    FatFile f;
    // The directory must exist, so that "0:/sub/../x" is refused for its dots and not for a
    // missing path.
    ASSERT_EQ(f_mkdir("0:/sub"), FR_OK);
    const char* bad[] = {"0:/a*b",  "0:/a?b", "0:/a:b", "0:/a<b",      "0:/a|b",
                         "0:/a\"b", "0:/.",   "0:/..",  "0:/sub/../x", "0:/tab\there"};
    for (const char* p : bad) {
        EXPECT_EQ(f_open(&f, p, FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << p;
    }
    // One character more than the 255 that LongNamesKeepTheirSpellingAndMatchWithoutCase accepts.
    EXPECT_EQ(f_open(&f, ("0:/" + std::string(256, 'x')).c_str(), FA_WRITE | FA_CREATE_ALWAYS),
              FR_INVALID_NAME);
    // Two different errors: drive 2 is no valid drive number, while drive 1 is valid but has no
    // volume mounted.
    EXPECT_EQ(f_open(&f, "2:/x", FA_READ), FR_INVALID_DRIVE);
    EXPECT_EQ(f_open(&f, "1:/x", FA_READ), FR_NOT_ENABLED);
    // Trailing dots and spaces are dropped, as the name's owner would expect.
    touch("0:/trail. . ");
    // The full listing also proves that none of the refused opens left an entry behind. The slash
    // marks a directory.
    EXPECT_EQ(list_dir("0:/"), (Names{"sub/", "trail"}));
}

// exFAT has no short names.
class ShortNames : public Directories {};

TEST_P(ShortNames, GetNumberedTails) {
    // Eleven files with the same beginning push the tail to two digits. The base stays within
    // eight characters, so it gives up one more letter: "LONGFI~1" has 6 + 2 and "LONGF~10" has 5
    // + 3. The tails follow the order of creation, so the expected names depend on this loop
    // counting upwards.
    for (int i = 1; i <= 11; i++) {
        touch("0:/Long File Name " + std::to_string(i) + ".text");
    }
    // This name already fits the 8.3 form in capitals and is its own short name, without a tail.
    // The two names after it lose something: "txt2" is cut to three letters and "+" is replaced by
    // "_", so both get a tail although their bases are short enough.
    touch("0:/LOWER.TXT");
    touch("0:/lower.txt2");
    touch("0:/+plus+.txt");
    FatFileInfo info;
    struct Case {
        const char* path;
        const char* altname;
    } cases[] = {
        {"0:/Long File Name 1.text", "LONGFI~1.TEX"},
        {"0:/Long File Name 2.text", "LONGFI~2.TEX"},
        {"0:/Long File Name 10.text", "LONGF~10.TEX"},
        {"0:/Long File Name 11.text", "LONGF~11.TEX"},
        {"0:/LOWER.TXT", "LOWER.TXT"},
        {"0:/lower.txt2", "LOWER~1.TXT"},
        {"0:/+plus+.txt", "_PLUS_~1.TXT"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(f_stat(c.path, &info), FR_OK) << c.path;
        EXPECT_STREQ(info.altname, c.altname) << c.path;
    }
    // A short name opens the file as well as its long name.
    EXPECT_EQ(f_stat("0:/longf~10.tex", &info), FR_OK);
    // The lookup went through the short name, yet the answer carries the long one.
    EXPECT_STREQ(info.fname, "Long File Name 10.text");
}

TEST_P(Directories, NestedDirectoriesHoldTheirOwnEntries) {
    ASSERT_EQ(f_mkdir("0:/a"), FR_OK);
    ASSERT_EQ(f_mkdir("0:/a/Bee Directory"), FR_OK);
    // The parent is spelled in another case than it was created with, so path lookup has to ignore
    // case at each level.
    ASSERT_EQ(f_mkdir("0:/a/bee directory/c"), FR_OK);
    write_file("0:/a/Bee Directory/c/deep.txt", pattern(3000, 4));
    // "A" collides with "a", since names that differ in case alone are the same name.
    EXPECT_EQ(f_mkdir("0:/A"), FR_EXIST);
    // A missing or unusable directory on the way gives FR_NO_PATH. The next line does the same
    // with a file in the place of a directory.
    EXPECT_EQ(f_mkdir("0:/missing/x"), FR_NO_PATH);
    EXPECT_EQ(f_mkdir("0:/a/Bee Directory/c/deep.txt/x"), FR_NO_PATH);
    remount();
    EXPECT_EQ(list_dir("0:/"), Names{"a/"});
    EXPECT_EQ(list_dir("0:/a"), Names{"Bee Directory/"});
    EXPECT_EQ(list_dir("0:/A/BEE DIRECTORY/C/"), Names{"deep.txt"});
    EXPECT_EQ(read_file("0:/a/bee directory/c/deep.txt"), pattern(3000, 4));
    FatFileInfo info;
    ASSERT_EQ(f_stat("0:/a/Bee Directory", &info), FR_OK);
    EXPECT_TRUE(info.fattrib & AM_DIR);
    EXPECT_EQ(f_stat("0:/a/nothing/x", &info), FR_NO_PATH);
    // Here the parent exists and just the last part is missing, which is FR_NO_FILE, unlike the
    // line above.
    EXPECT_EQ(f_stat("0:/a/nothing", &info), FR_NO_FILE);
    FatDir d;
    // For f_opendir the whole path names a directory, so a file and a missing name both give
    // FR_NO_PATH.
    EXPECT_EQ(f_opendir(&d, "0:/a/Bee Directory/c/deep.txt"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(&d, "0:/nothing"), FR_NO_PATH);
}

TEST_P(Directories, DirectoriesGrowAcrossClustersAndRewind) {
    ASSERT_EQ(f_mkdir("0:/many"), FR_OK);
    Names expected;
    // Names of 31 to 33 characters take three long-name entries and one short entry on FAT, 4 * 32
    // = 128 bytes, so 300 files fill 38400 bytes of directory.
    for (int i = 0; i < 300; i++) {
        std::string name = "entry with a long name number " + std::to_string(i);
        touch("0:/many/" + name);
        expected.push_back(name);
    }
    remount();
    EXPECT_EQ(list_dir("0:/many"), expected);
    FatDir d;
    ASSERT_EQ(f_opendir(&d, "0:/many"), FR_OK);
    FatFileInfo info;
    // 300 reads return the entries and read 301 meets the end, which is reported as FR_OK with an
    // empty name, not as an error.
    for (int i = 0; i < 301; i++) {
        ASSERT_EQ(f_readdir(&d, &info), FR_OK);
    }
    EXPECT_STREQ(info.fname, ""); // past the last entry
    // Reading on after the end keeps giving the end until the directory is rewound.
    ASSERT_EQ(f_readdir(&d, &info), FR_OK);
    EXPECT_STREQ(info.fname, "");
    ASSERT_EQ(f_rewinddir(&d), FR_OK);
    ASSERT_EQ(f_readdir(&d, &info), FR_OK);
    EXPECT_EQ(info.fname, expected[0]);
    EXPECT_EQ(f_closedir(&d), FR_OK);
    // Removing the even numbers leaves 150 files with holes between them.
    for (int i = 0; i < 300; i += 2) {
        ASSERT_EQ(f_unlink(("0:/many/" + expected[i]).c_str()), FR_OK);
    }
    // Freed entries are used again.
    touch("0:/many/new one");
    Names left = list_dir("0:/many");
    // 150 files are left and one was added. The new name needs fewer entries than the hole of
    // entry 0, so it lands there and is listed first.
    EXPECT_EQ(left.size(), 151u);
    EXPECT_EQ(left.front(), "new one");
}

TEST_P(Directories, UnlinkRefusesNonEmptyAndOpenDirectories) {
    ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
    touch("0:/d/f");
    EXPECT_EQ(f_unlink("0:/d"), FR_DENIED);
    ASSERT_EQ(f_unlink("0:/d/f"), FR_OK);
    FatDir dir;
    ASSERT_EQ(f_opendir(&dir, "0:/d"), FR_OK);
    // The directory is empty by now, so the open handle alone causes the refusal.
    EXPECT_EQ(f_unlink("0:/d"), FR_LOCKED);
    ASSERT_EQ(f_closedir(&dir), FR_OK);
    EXPECT_EQ(f_unlink("0:/d"), FR_OK);
    EXPECT_EQ(f_unlink("0:/d"), FR_NO_FILE);
    EXPECT_EQ(f_unlink("0:/"), FR_INVALID_NAME);
    EXPECT_TRUE(list_dir("0:/").empty());
}

TEST_P(Directories, RenameMovesFilesAndDirectories) {
    ASSERT_EQ(f_mkdir("0:/src"), FR_OK);
    ASSERT_EQ(f_mkdir("0:/dst"), FR_OK);
    write_file("0:/src/file.txt", pattern(5000, 2));
    ASSERT_EQ(f_mkdir("0:/src/inner"), FR_OK);
    write_file("0:/src/inner/x.bin", pattern(10, 3));

    ASSERT_EQ(f_rename("0:/src/file.txt", "0:/src/Renamed File.txt"), FR_OK);
    ASSERT_EQ(f_rename("0:/src/Renamed File.txt", "0:/dst/moved.txt"), FR_OK);
    // The new name matches the old one when case is ignored, so the entry found under the target
    // name is the source itself and must not count as FR_EXIST.
    ASSERT_EQ(f_rename("0:/dst/moved.txt", "0:/dst/MOVED.TXT"), FR_OK); // case only
    ASSERT_EQ(f_rename("0:/src/inner", "0:/dst/inner moved"), FR_OK);
    EXPECT_EQ(f_rename("0:/nothing", "0:/x"), FR_NO_FILE);
    EXPECT_EQ(f_rename("0:/dst/MOVED.TXT", "0:/dst/inner moved"), FR_EXIST);
    EXPECT_EQ(f_rename("0:/dst/MOVED.TXT", "0:/none/x"), FR_NO_PATH);
    // A directory cannot move below itself: it would be cut off from the root and become its own
    // ancestor.
    EXPECT_EQ(f_rename("0:/dst", "0:/dst/inner moved/dst"), FR_INVALID_NAME);
    remount();
    EXPECT_TRUE(list_dir("0:/src").empty());
    EXPECT_EQ(list_dir("0:/dst"), (Names{"MOVED.TXT", "inner moved/"}));
    EXPECT_EQ(read_file("0:/dst/moved.txt"), pattern(5000, 2));
    EXPECT_EQ(read_file("0:/dst/inner moved/x.bin"), pattern(10, 3));
    // The moved directory keeps working as a directory.
    touch("0:/dst/inner moved/y");
    EXPECT_EQ(list_dir("0:/dst/inner moved"), (Names{"x.bin", "y"}));
    // Succeeds just for an empty directory, so it confirms that both moves took their entries out
    // of the source.
    ASSERT_EQ(f_unlink("0:/src"), FR_OK);
}

TEST_P(Directories, LabelsAreSetReadAndRemoved) {
    char label[FAT_LABEL_MAX + 1];
    uint32_t serial = 0;
    ASSERT_EQ(f_getlabel("0:", label, &serial), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_NE(serial, 0u);
    ASSERT_EQ(f_setlabel("0:Vantrel SD"), FR_OK);
    remount();
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    // FAT stores labels in capitals, exFAT keeps the spelling.
    EXPECT_STREQ(label, is_exfat() ? "Vantrel SD" : "VANTREL SD");
    // The text has 12 characters, one more than a label may have.
    EXPECT_EQ(f_setlabel("0:twelve chars"), FR_INVALID_NAME);
    if (!is_exfat()) {
        EXPECT_EQ(f_setlabel("0:a.b"), FR_INVALID_NAME);
    }
    EXPECT_TRUE(list_dir("0:/").empty()); // a label is no file
    // An empty label after the drive removes the stored one.
    ASSERT_EQ(f_setlabel("0:"), FR_OK);
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Directories, testing::ValuesIn(all_kinds()), kind_name);
// These three kinds leave out exFAT, for which the expected alternative names would not exist.
INSTANTIATE_TEST_SUITE_P(FatKinds, ShortNames, testing::Values(KIND_FAT12, KIND_FAT16, KIND_FAT32),
                         kind_name);

} // namespace

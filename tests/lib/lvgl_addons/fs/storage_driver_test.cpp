// The toolkit's file-system driver on a card in the booted image: what the toolkit asks of files reaches
// the storage service with the system's own paths.
#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "platform/toolkit/fs/lv_fs.h"
#include "tests/lib/toolbox/support/card_test.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using toolbox_test::Bytes;
using toolbox_test::DeviceBuffer;

class StorageDriverTest : public toolbox_test::CardTest {
  protected:
    // count bytes from the open file at its position; "" with the result when the read fails.
    static std::string read_text(lv_fs_file_t* file, uint32_t count) {
        // Asking for more than the file has left is no error: the read still succeeds and done
        // says how much came, so 8 bytes asked of "abc" give the text "abc".
        DeviceBuffer buffer(count);
        uint32_t done = 0;
        EXPECT_EQ(lv_fs_read(file, buffer.data(), count, &done), LV_FS_RES_OK);
        return buffer.text(done);
    }
};

TEST_F(StorageDriverTest, APathWithTheDrivePrefixAndWithoutReachTheSameFile) {
    put("/ext/apps_assets/shared/fonts/note.txt", "abc");
    run([] {
        lv_storage_driver_init();
        char letters[8];
        // Exactly one drive is registered, which is why the path starting with "D:" below must
        // fail.
        EXPECT_STREQ(lv_fs_get_letters(letters), "C");
        for (const char* path :
             {"C:/ext/apps_assets/shared/fonts/note.txt", "/ext/apps_assets/shared/fonts/note.txt"}) {
            SCOPED_TRACE(path);
            lv_fs_file_t file;
            ASSERT_EQ(lv_fs_open(&file, path, LV_FS_MODE_RD), LV_FS_RES_OK);
            EXPECT_EQ(read_text(&file, 8), "abc");
            EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
        }
        // The storage service knows no "C:", and no other drive is there.
        lv_fs_file_t file;
        // The toolkit finds no drive for the letter and answers by itself, so the exact code is
        // known. For the missing file after it, any failure will do.
        EXPECT_EQ(lv_fs_open(&file, "D:/ext/apps_assets/shared/fonts/note.txt", LV_FS_MODE_RD),
                  LV_FS_RES_NOT_EX);
        EXPECT_NE(lv_fs_open(&file, "/ext/missing.txt", LV_FS_MODE_RD), LV_FS_RES_OK);
    });
}

TEST_F(StorageDriverTest, OpeningForWriteMakesNoFileAndWritesOverAnExistingOneInPlace) {
    put("/ext/old.txt", "abcdef");
    run([] {
        lv_storage_driver_init();
        lv_fs_file_t file;
        // Write mode alone and write with read are both tried, with and without the prefix, since
        // neither may create the file.
        EXPECT_NE(lv_fs_open(&file, "/ext/new.txt", LV_FS_MODE_WR), LV_FS_RES_OK);
        EXPECT_NE(lv_fs_open(&file, "C:/ext/new.txt", (lv_fs_mode_t)(LV_FS_MODE_WR | LV_FS_MODE_RD)),
                  LV_FS_RES_OK);

        ASSERT_EQ(lv_fs_open(&file, "/ext/old.txt", LV_FS_MODE_WR), LV_FS_RES_OK);
        // Skips "ab", so that "XY" replaces "cd". The "ef" left in the final text shows that
        // opening for write did not cut the file short.
        ASSERT_EQ(lv_fs_seek(&file, 2, LV_FS_SEEK_SET), LV_FS_RES_OK);
        DeviceBuffer text(std::string("XY"));
        uint32_t written = 0;
        EXPECT_EQ(lv_fs_write(&file, text.data(), 2, &written), LV_FS_RES_OK);
        EXPECT_EQ(written, 2u);
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    });
    // Looked up on the card after the run, which would also reveal a file left behind by an open
    // that reported failure.
    EXPECT_FALSE(exists("/ext/new.txt"));
    EXPECT_EQ(get_text("/ext/old.txt"), "abXYef");
}

TEST_F(StorageDriverTest, SeekingFromTheEndCountsBackAndStopsAtTheStart) {
    put("/ext/digits.txt", "0123456789");
    struct Case {
        uint32_t back;
        uint32_t position;
        const char* rest;
    };
    // Counting 3 back from 10 gives 7. From 11 on, the distance is larger than the file, and an
    // unchecked unsigned subtraction would wrap to a huge position; the expected position is 0
    // instead.
    const std::vector<Case> cases = {
        {0, 10, ""},
        {3, 7, "789"},
        {10, 0, "0123456789"},
        {11, 0, "0123456789"},
        {UINT32_MAX, 0, "0123456789"},
    };
    run([&] {
        lv_storage_driver_init();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.back);
            lv_fs_file_t file;
            ASSERT_EQ(lv_fs_open(&file, "/ext/digits.txt", LV_FS_MODE_RD), LV_FS_RES_OK);
            // Read first, so the cache holds the start of the file.
            EXPECT_EQ(read_text(&file, 2), "01");
            ASSERT_EQ(lv_fs_seek(&file, c.back, LV_FS_SEEK_END), LV_FS_RES_OK);
            uint32_t position = UINT32_MAX;
            EXPECT_EQ(lv_fs_tell(&file, &position), LV_FS_RES_OK);
            EXPECT_EQ(position, c.position);
            // 16 is more than the whole file, so this reads everything from the new position to
            // the end. It also shows that the bytes follow the seek and do not carry on from the
            // first read.
            EXPECT_EQ(read_text(&file, 16), c.rest);
            lv_fs_close(&file);
        }
    });
}

TEST_F(StorageDriverTest, ReadsAnywhereInALargeFileGiveItsBytes) {
    // Over two cache fills: reads inside one, across its edge, larger than it, backwards and past the end.
    Bytes data(12000);
    // i * 7 alone would repeat every 256 bytes, and a read from the wrong block could go
    // unnoticed. The i / 251 term shifts the pattern: byte 0 is 0, byte 256 is 1 and byte 512 is
    // 2.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    put("/ext/large.bin", data);
    struct Case {
        uint32_t at;
        uint32_t count;
        uint32_t expected;
    };
    // The cases share one open file, so each starts with whatever the one before left in the
    // cache, and their order is part of the test. At 11990 only 10 of the 20 bytes exist; at
    // 12000, the very end, the read succeeds with none.
    const std::vector<Case> cases = {
        {0, 12, 12},     {5100, 100, 100}, {100, 6000, 6000}, {40, 5120, 5120},
        {11990, 20, 10}, {12000, 4, 0},    {3, 1, 1},
    };
    run([&] {
        lv_storage_driver_init();
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, "/ext/large.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.at);
            ASSERT_EQ(lv_fs_seek(&file, c.at, LV_FS_SEEK_SET), LV_FS_RES_OK);
            DeviceBuffer buffer(c.count);
            uint32_t done = 0;
            EXPECT_EQ(lv_fs_read(&file, buffer.data(), c.count, &done), LV_FS_RES_OK);
            // Asserted because the comparison below runs over done bytes.
            ASSERT_EQ(done, c.expected);
            EXPECT_TRUE(std::equal(buffer.data(), buffer.data() + done, data.begin() + c.at));
            uint32_t position = 0;
            lv_fs_tell(&file, &position);
            // The position moves by the bytes that came, not by those asked for: after the short
            // read at 11990 it is 12000, not 12010.
            EXPECT_EQ(position, c.at + done);
        }
        // Forward from where the last read ended.
        ASSERT_EQ(lv_fs_seek(&file, 5000, LV_FS_SEEK_CUR), LV_FS_RES_OK);
        DeviceBuffer buffer(4);
        uint32_t done = 0;
        lv_fs_read(&file, buffer.data(), 4, &done);
        ASSERT_EQ(done, 4u);
        // The last case read one byte at 3 and left the position at 4, so 5000 further is 5004.
        // Changing that last case changes this offset.
        EXPECT_TRUE(std::equal(buffer.data(), buffer.data() + 4, data.begin() + 5004));
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    });
}

TEST_F(StorageDriverTest, AFolderListsItsEntriesAndAMissingOneDoesNotOpen) {
    put("/ext/apps_assets/shared/images/one.image", "1");
    put("/ext/apps_assets/shared/images/two.image", "2");
    run([] {
        lv_storage_driver_init();
        lv_fs_dir_t dir;
        ASSERT_EQ(lv_fs_dir_open(&dir, "C:/ext/apps_assets/shared/images"), LV_FS_RES_OK);
        // A set, as the order in which a folder lists its entries does not matter here.
        std::set<std::string> names;
        char name[64];
        // Stopping at four names rather than two leaves room for unexpected entries to be
        // collected, and they then fail the comparison.
        while (lv_fs_dir_read(&dir, name, sizeof(name)) == LV_FS_RES_OK && names.size() < 4)
            names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"one.image", "two.image"}));
        EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
        EXPECT_NE(lv_fs_dir_open(&dir, "/ext/apps_assets/none"), LV_FS_RES_OK);
    });
}

} // namespace

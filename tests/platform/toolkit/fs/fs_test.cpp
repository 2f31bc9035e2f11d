#include "platform/toolkit/fs/lv_fs.h"
#include "tests/platform/toolkit/host_file_drive.h"
#include "tests/support/host_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vtest::HostFileDrive;

// A path with a drive prefix goes to that drive without the prefix; any other to drive C as it is.
TEST(Fs, DriveLetters) {
    const auto dir = vtest::scratch_dir("toolkit-fs");
    std::filesystem::create_directories(dir / "ext");
    std::filesystem::create_directories(dir / "c:");
    vtest::save_text(dir / "ext" / "a.font", "x");
    vtest::save_text(dir / "c:" / "a.font", "x");
    HostFileDrive c_drive('C', dir);
    HostFileDrive h_drive('H', dir);
    struct Case {
        const char* path;
        char drive;
        const char* seen;
    };
    const Case cases[] = {
        {"C:/ext/a.font", 'C', "/ext/a.font"},
        {"/ext/a.font", 'C', "/ext/a.font"},
        {"H:/ext/a.font", 'H', "/ext/a.font"},
        {"c:/a.font", 'C', "c:/a.font"}, // a lower-case letter is no drive prefix
    };
    for (const Case& c : cases) {
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, c.path, LV_FS_MODE_RD), LV_FS_RES_OK) << c.path;
        EXPECT_EQ(file.drv, lv_fs_get_drv(c.drive)) << c.path;
        const HostFileDrive& drive = c.drive == 'C' ? c_drive : h_drive;
        EXPECT_EQ(drive.opened_paths().back(), c.seen) << c.path;
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    }
    lv_fs_file_t file;
    EXPECT_EQ(lv_fs_open(&file, "Q:/ext/a.font", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
    EXPECT_NE(lv_fs_open(&file, "/ext/missing.font", LV_FS_MODE_RD), LV_FS_RES_OK);
    EXPECT_FALSE(std::filesystem::exists(dir / "ext" / "missing.font"));
    char letters[8];
    EXPECT_STREQ(lv_fs_get_letters(letters), "HC");
}

TEST(Fs, Extension) {
    EXPECT_STREQ(lv_fs_get_ext("/ext/apps_assets/shared/images/a.image"), "image");
    EXPECT_STREQ(lv_fs_get_ext("C:/a.b.font"), "font");
    EXPECT_STREQ(lv_fs_get_ext("/ext/dir.d/file"), "");
    EXPECT_STREQ(lv_fs_get_ext("plain"), "");
}

class FsCache : public testing::Test {
  protected:
    FsCache() : dir_(vtest::scratch_dir("toolkit-fs-cache")), content_(vtest::pattern(20000, 7)) {
        vtest::save_file(dir_ / "data.bin", content_);
    }

    std::vector<uint8_t> read(lv_fs_file_t* file, uint32_t n) {
        std::vector<uint8_t> out(n);
        uint32_t got = 0;
        EXPECT_EQ(lv_fs_read(file, out.data(), n, &got), LV_FS_RES_OK);
        out.resize(got);
        return out;
    }
    std::vector<uint8_t> slice(size_t from, size_t n) const {
        n = std::min(n, content_.size() - from);
        return {content_.begin() + (long)from, content_.begin() + (long)(from + n)};
    }

    std::filesystem::path dir_;
    std::vector<uint8_t> content_;
};

// Small reads come from one driver read per 5120 bytes, and give the file's bytes across the
// cache's edges; a read at least as large as the cache bypasses it.
TEST_F(FsCache, SequentialReads) {
    HostFileDrive drive('C', dir_, 5120);
    lv_fs_file_t file;
    ASSERT_EQ(lv_fs_open(&file, "/data.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
    std::vector<uint8_t> all;
    while (true) {
        std::vector<uint8_t> part = read(&file, 300);
        if (part.empty()) {
            break;
        }
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all, content_);
    // Four fills (the last one short), then one read that finds the end for each of the last two calls.
    EXPECT_EQ(drive.reads(), 6u);
    uint32_t pos = 0;
    EXPECT_EQ(lv_fs_tell(&file, &pos), LV_FS_RES_OK);
    EXPECT_EQ(pos, 20000u);

    ASSERT_EQ(lv_fs_seek(&file, 100, LV_FS_SEEK_SET), LV_FS_RES_OK);
    EXPECT_EQ(read(&file, 6000), slice(100, 6000));
    EXPECT_EQ(drive.reads(), 7u); // 6000 bytes: past the cache's size, read straight
    lv_fs_close(&file);
}

// Moving within the cached bytes costs no driver call; positions are the caller's, not the driver's.
TEST_F(FsCache, SeeksWithinTheCache) {
    HostFileDrive drive('C', dir_, 5120);
    lv_fs_file_t file;
    ASSERT_EQ(lv_fs_open(&file, "/data.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
    EXPECT_EQ(read(&file, 10), slice(0, 10));
    uint32_t reads = drive.reads();
    uint32_t seeks = drive.seeks();
    ASSERT_EQ(lv_fs_seek(&file, 4000, LV_FS_SEEK_SET), LV_FS_RES_OK);
    EXPECT_EQ(read(&file, 20), slice(4000, 20));
    ASSERT_EQ(lv_fs_seek(&file, 100, LV_FS_SEEK_CUR), LV_FS_RES_OK);
    EXPECT_EQ(read(&file, 20), slice(4120, 20));
    EXPECT_EQ(drive.reads(), reads);
    EXPECT_EQ(drive.seeks(), seeks);
    // A read that runs past the cached bytes continues from the file.
    ASSERT_EQ(lv_fs_seek(&file, 5100, LV_FS_SEEK_SET), LV_FS_RES_OK);
    EXPECT_EQ(read(&file, 50), slice(5100, 50));
    lv_fs_close(&file);
}

struct EndCase {
    uint32_t back;
    uint32_t expected;
};

class FsSeekEnd : public FsCache, public testing::WithParamInterface<EndCase> {};

// From the end, the position counts backwards; beyond the start it stops at 0. With and without cache.
TEST_P(FsSeekEnd, CountsBackFromTheEnd) {
    for (uint32_t cache_size : {0u, 5120u}) {
        HostFileDrive drive('C', dir_, cache_size);
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, "/data.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        EXPECT_EQ(read(&file, 1), slice(0, 1));
        ASSERT_EQ(lv_fs_seek(&file, GetParam().back, LV_FS_SEEK_END), LV_FS_RES_OK);
        uint32_t pos = 0;
        lv_fs_tell(&file, &pos);
        EXPECT_EQ(pos, GetParam().expected) << cache_size;
        EXPECT_EQ(read(&file, 8), slice(GetParam().expected, 8)) << cache_size;
        lv_fs_close(&file);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FsSeekEnd,
                         testing::Values(EndCase{0, 20000}, EndCase{16, 19984}, EndCase{20000, 0},
                                         EndCase{25000, 0}));

// A write lands where the caller stands and replaces what the cache held of those bytes.
TEST_F(FsCache, WriteThroughTheCache) {
    HostFileDrive drive('C', dir_, 5120);
    lv_fs_file_t file;
    ASSERT_EQ(lv_fs_open(&file, "/data.bin", LV_FS_MODE_WR), LV_FS_RES_OK);
    EXPECT_EQ(read(&file, 100), slice(0, 100));
    ASSERT_EQ(lv_fs_seek(&file, 50, LV_FS_SEEK_SET), LV_FS_RES_OK);
    const uint8_t patch[] = {1, 2, 3, 4};
    uint32_t written = 0;
    ASSERT_EQ(lv_fs_write(&file, patch, sizeof(patch), &written), LV_FS_RES_OK);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(read(&file, 2), slice(54, 2));
    ASSERT_EQ(lv_fs_seek(&file, 48, LV_FS_SEEK_SET), LV_FS_RES_OK);
    std::vector<uint8_t> expected = slice(48, 2);
    expected.insert(expected.end(), patch, patch + 4);
    EXPECT_EQ(read(&file, 6), expected);
    lv_fs_close(&file);
    EXPECT_EQ(vtest::load_file(dir_ / "data.bin")[52], 3);
}

// Without a cache every call goes to the driver as it is.
TEST_F(FsCache, NoCache) {
    HostFileDrive drive('C', dir_);
    lv_fs_file_t file;
    ASSERT_EQ(lv_fs_open(&file, "/data.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
    EXPECT_EQ(file.cache, nullptr);
    EXPECT_EQ(read(&file, 3), slice(0, 3));
    EXPECT_EQ(read(&file, 3), slice(3, 3));
    EXPECT_EQ(drive.reads(), 2u);
    lv_fs_close(&file);
}

} // namespace

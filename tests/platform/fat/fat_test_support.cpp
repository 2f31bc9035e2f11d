/*
 * Builds disk images for the FAT tests and moves data in and out through the layer under test.
 * SetUp creates the image, partitions, formats and mounts it, in that order because each call
 * works on what the one before left. The file helpers turn bad results into test failures and need
 * a mounted volume.
 */
#include "tests/platform/fat/fat_test_support.h"

#include <random>

#include "tests/support/host_files.h"

const VolumeKind KIND_FAT12 = {"fat12", 5ull << 20, {FM_FAT, 0, 0}, FS_FAT12};
const VolumeKind KIND_FAT16 = {"fat16", 17ull << 20, {FM_FAT, 0, 0}, FS_FAT16};
// FAT32 needs at least 65525 clusters: 33 MiB is 67584 sectors, so one-sector clusters still leave
// enough once the FATs are taken off.
const VolumeKind KIND_FAT32 = {"fat32", 34ull << 20, {FM_FAT32, 0, 512}, FS_FAT32};
const VolumeKind KIND_EXFAT = {"exfat", 9ull << 20, {FM_EXFAT, 0, 0}, FS_EXFAT};

std::vector<VolumeKind> all_kinds() {
    return {KIND_FAT12, KIND_FAT16, KIND_FAT32, KIND_EXFAT};
}

std::string kind_name(const testing::TestParamInfo<VolumeKind>& info) {
    return info.param.name;
}

std::filesystem::path test_dir() {
    return vtest::scratch_dir("vantrel_fat");
}

void partition(std::vector<uint32_t> sizes) {
    FatPartitionTable table{};
    for (size_t i = 0; i < sizes.size() && i < 4; i++) {
        table.sectors[i] = sizes[i];
    }
    uint8_t work[512];
    ASSERT_EQ(f_fdisk(0, &table, work, sizeof(work)), FR_OK);
}

void format(const char* volume, const FatMkfsParams& params) {
    std::vector<uint8_t> work(512); // the storage backend formats with one sector of work area
    ASSERT_EQ(f_mkfs(volume, &params, work.data(), static_cast<uint32_t>(work.size())), FR_OK) << volume;
}

// The C++ standard fixes mt19937's output, so a test can call this again with the same arguments
// to get the bytes it expects.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(gen());
    }
    return v;
}

void write_file(const char* path, const std::vector<uint8_t>& data, uint8_t mode) {
    FatFile f;
    ASSERT_EQ(f_open(&f, path, mode), FR_OK) << path;
    uint32_t bw = 0;
    ASSERT_EQ(f_write(&f, data.data(), static_cast<uint32_t>(data.size()), &bw), FR_OK) << path;
    ASSERT_EQ(bw, data.size());
    ASSERT_EQ(f_close(&f), FR_OK);
}

// Uses EXPECT because ASSERT can only stand in a function returning void.
std::vector<uint8_t> read_file(const char* path) {
    FatFile f;
    EXPECT_EQ(f_open(&f, path, FA_READ), FR_OK) << path;
    std::vector<uint8_t> data(static_cast<size_t>(f_size(&f)));
    uint32_t br = 0;
    EXPECT_EQ(f_read(&f, data.data(), static_cast<uint32_t>(data.size()), &br), FR_OK) << path;
    EXPECT_EQ(br, data.size());
    EXPECT_EQ(f_close(&f), FR_OK);
    return data;
}

std::vector<std::string> list_dir(const char* path) {
    std::vector<std::string> names;
    FatDir d;
    EXPECT_EQ(f_opendir(&d, path), FR_OK) << path;
    FatFileInfo info;
    while (f_readdir(&d, &info) == FR_OK && info.fname[0] != '\0') {
        names.push_back(std::string(info.fname) + ((info.fattrib & AM_DIR) ? "/" : ""));
    }
    EXPECT_EQ(f_closedir(&d), FR_OK);
    return names;
}

void FormattedVolume::SetUp() {
    const VolumeKind& kind = GetParam();
    disk = std::make_unique<ImageDisk>(test_dir() / "disk.img", kind.disk_bytes);
    ASSERT_NO_FATAL_FAILURE(partition({0xFFFFFFFF}));
    ASSERT_NO_FATAL_FAILURE(format("0:", kind.params));
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    ASSERT_EQ(volume.fs_type, kind.fs_type);
}

void FormattedVolume::TearDown() {
    // Results are ignored: a test may have unmounted already, or SetUp may have stopped halfway.
    // Unmounting comes before the disk is destroyed.
    f_mount(nullptr, "0:", 0);
    f_mount(nullptr, "1:", 0);
    disk.reset();
}

// Clears the volume object between the mounts, so state from before the image was changed cannot
// carry over. Tests also call it with nothing mounted.
void FormattedVolume::remount() {
    ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
    volume = FatVolume{};
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
}

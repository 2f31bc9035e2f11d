// Volumes as a whole: type and cluster size chosen by mkfs, the MBR written by fdisk, two
// volumes on one drive, mount failures and what mounting reads from the boot sector.
#include "tests/platform/fat/fat_test_support.h"

#include <cstring>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Reads the image file directly, bypassing the FAT layer. The sector number counts from the start
// of the disk, not the partition: 2048 is byte 1048576, where the first partition begins.
std::vector<uint8_t> sector(const fs::path& image, uint64_t lba) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba * 512));
    std::vector<uint8_t> s(512);
    in.read(reinterpret_cast<char*>(s.data()), 512);
    return s;
}

// Opening for both input and output keeps the rest of the image; output alone would truncate it.
// The vector must hold at least 512 bytes.
void put_sector(const fs::path& image, uint64_t lba, const std::vector<uint8_t>& s) {
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(lba * 512));
    out.write(reinterpret_cast<const char*>(s.data()), 512);
}

// The top byte is cast before the shift because a promoted int could overflow into its sign bit.
// Bytes 00 08 00 00 give 2048.
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The disk size includes the first MiB, which lies outside the partition. The cluster size is in
// sectors, so 8 means 4 KiB. The last three fields count only when the result is FR_OK.
struct MkfsCase {
    const char* what;
    uint64_t disk_bytes;
    FatMkfsParams params;
    FRESULT result;
    uint8_t fs_type;
    uint32_t csize;
    uint8_t partition_type;
};

TEST(Mkfs, ChoosesTheTypeAndClusterSizeBySizeOrAsAsked) {
    // The cluster count decides the FAT type: under 4085 is FAT12, under 65525 FAT16. With 16 KiB
    // clusters, 16 MiB has at most 1024, hence FAT12. With 512 B clusters, 64 MiB has about
    // 131072, too many for FAT16, so mkfs has to refuse.
    const MkfsCase cases[] = {
        {"4 MiB, any type", 5ull << 20, {FM_ANY, 0, 0}, FR_OK, FS_FAT12, 4, 0x01},
        {"64 MiB, any type", 65ull << 20, {FM_ANY, 0, 0}, FR_OK, FS_FAT16, 4, 0x06},
        {"3 GiB, any type", 3ull << 30, {FM_ANY, 0, 0}, FR_OK, FS_FAT32, 8, 0x0C},
        {"40 GiB, any type", 40ull << 30, {FM_ANY, 0, 0}, FR_OK, FS_EXFAT, 256, 0x07},
        {"40 GiB, no exFAT", 40ull << 30, {FM_FAT | FM_FAT32, 0, 0}, FR_OK, FS_FAT32, 64, 0x0C},
        {"3 GiB, FAT12/16 only", 3ull << 30, {FM_FAT, 0, 0}, FR_OK, FS_FAT16, 128, 0x06},
        {"33 MiB, FAT32 with small clusters", 34ull << 20, {FM_FAT32, 0, 0}, FR_OK, FS_FAT32, 1, 0x0C},
        {"33 MiB, FAT32, 512 B clusters", 34ull << 20, {FM_FAT32, 1, 512}, FR_OK, FS_FAT32, 1, 0x0C},
        {"8 MiB, exFAT", 9ull << 20, {FM_EXFAT, 0, 0}, FR_OK, FS_EXFAT, 8, 0x07},
        {"8 MiB, exFAT, 64 KiB clusters", 9ull << 20, {FM_EXFAT, 0, 65536}, FR_OK, FS_EXFAT, 128, 0x07},
        {"16 MiB, FAT, 16 KiB clusters", 17ull << 20, {FM_FAT, 0, 16384}, FR_OK, FS_FAT12, 32, 0x01},
        {"4 MiB cannot hold FAT32", 5ull << 20, {FM_FAT32, 0, 0}, FR_MKFS_ABORTED, 0, 0, 0},
        {"64 MiB cannot be FAT16 with 512 B clusters",
         65ull << 20,
         {FM_FAT, 0, 512},
         FR_MKFS_ABORTED,
         0,
         0,
         0},
        {"cluster size not a power of two", 5ull << 20, {FM_ANY, 0, 3000}, FR_INVALID_PARAMETER, 0, 0, 0},
        {"three FATs", 5ull << 20, {FM_ANY, 3, 0}, FR_INVALID_PARAMETER, 0, 0, 0},
    };
    for (const MkfsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ImageDisk disk(test_dir() / "disk.img", c.disk_bytes);
        ASSERT_NO_FATAL_FAILURE(partition({0xFFFFFFFF}));
        uint8_t work[512];
        // Called directly because format() insists on FR_OK, while some cases expect an error.
        ASSERT_EQ(f_mkfs("0:", &c.params, work, sizeof(work)), c.result);
        if (c.result != FR_OK) {
            continue;
        }
        FatVolume volume{};
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        EXPECT_EQ(volume.fs_type, c.fs_type);
        EXPECT_EQ(volume.csize, c.csize);
        // The first partition entry starts at byte 446 and holds its type at offset 4. Fdisk was
        // given only sizes, so the code for the chosen file system has to come from mkfs.
        EXPECT_EQ(sector(disk.path(), 0)[446 + 4], c.partition_type);
        write_file("0:/probe.txt", pattern(100, 1));
        EXPECT_EQ(read_file("0:/probe.txt"), pattern(100, 1));
        f_mount(nullptr, "0:", 0);
    }
}

TEST(Mkfs, AlignsTheDataAreaToTheEraseBlock) {
    for (FatMkfsParams params : {FatMkfsParams{FM_FAT, 0, 0}, FatMkfsParams{FM_EXFAT, 0, 0}}) {
        ImageDisk disk(test_dir() / "disk.img", 17ull << 20);
        // Must be set before formatting, since mkfs lays out the data area. 64 sectors are 32 KiB.
        disk.block_size_sectors = 64;
        ASSERT_NO_FATAL_FAILURE(partition({0xFFFFFFFF}));
        ASSERT_NO_FATAL_FAILURE(format("0:", params));
        FatVolume volume{};
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        // The partition starts at sector 2048, which is 32 times 64, so the remainder is the same
        // counted from the disk or from the partition.
        EXPECT_EQ(volume.data_base % 64, 0u);
        f_mount(nullptr, "0:", 0);
    }
}

// The disk is not a whole number of MiB, so the last partition must take an uneven rest. The first
// covers 2048 + 524288 = 526336, exactly 257 MiB, where the second starts; 473664 sectors remain
// for it. Entries are 16 bytes each, with the start at offset 8 and the length at 12.
TEST(Fdisk, LaysOutPartitionsOnMibBoundariesUpToTheEnd) {
    ImageDisk disk(test_dir() / "disk.img", 1000000ull * 512);
    ASSERT_NO_FATAL_FAILURE(partition({524288, 0xFFFFFFFF}));
    std::vector<uint8_t> mbr = sector(disk.path(), 0);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    EXPECT_EQ(le32(&mbr[446 + 8]), 2048u);
    EXPECT_EQ(le32(&mbr[446 + 12]), 524288u);
    EXPECT_EQ(le32(&mbr[462 + 8]), 526336u);
    EXPECT_EQ(le32(&mbr[462 + 12]), 1000000u - 526336u);
    EXPECT_EQ(mbr[478 + 4], 0); // no third partition
    // The second size claims all that is left, so the third partition has no room.
    FatPartitionTable too_many = {{524288, 0xFFFFFFFF, 100}};
    uint8_t work[512];
    EXPECT_EQ(f_fdisk(0, &too_many, work, sizeof(work)), FR_MKFS_ABORTED);
    FatPartitionTable none = {};
    EXPECT_EQ(f_fdisk(0, &none, work, sizeof(work)), FR_INVALID_PARAMETER);
    // The same table now fails for its work area, which shows that the buffer size is checked
    // before the layout.
    EXPECT_EQ(f_fdisk(0, &too_many, work, 100), FR_NOT_ENOUGH_CORE);
}

TEST(TwoVolumes, PartitionOneAndTwoAreIndependentVolumes) {
    ImageDisk disk(test_dir() / "disk.img", 40ull << 20);
    // The first partition takes 8 MiB after the leading MiB and the second the remaining 31 MiB.
    // Different file systems, lengths and seeds make any mix-up between the volumes show.
    ASSERT_NO_FATAL_FAILURE(partition({16384, 0xFFFFFFFF}));
    ASSERT_NO_FATAL_FAILURE(format("0:", {FM_EXFAT, 0, 0}));
    ASSERT_NO_FATAL_FAILURE(format("1:", {FM_ANY, 0, 0}));
    FatVolume bkp{}, ext{};
    ASSERT_EQ(f_mount(&bkp, "0:", 1), FR_OK);
    ASSERT_EQ(f_mount(&ext, "1:", 0), FR_OK); // mounted on first use
    write_file("0:/same.txt", pattern(10, 1));
    write_file("1:/same.txt", pattern(20, 2));
    write_file("/default.txt", pattern(5, 3)); // no prefix: volume 0
    EXPECT_EQ(bkp.fs_type, FS_EXFAT);
    // Both types are read only after the writes, as the second volume's is not known until its
    // first use.
    EXPECT_EQ(ext.fs_type, FS_FAT16);
    EXPECT_EQ(read_file("0:/same.txt"), pattern(10, 1));
    EXPECT_EQ(read_file("1:/same.txt"), pattern(20, 2));
    EXPECT_EQ(list_dir("0:/"), (std::vector<std::string>{"same.txt", "default.txt"}));
    EXPECT_EQ(list_dir("1:/"), (std::vector<std::string>{"same.txt"}));
    f_mount(nullptr, "0:", 0);
    f_mount(nullptr, "1:", 0);
}

TEST(Mount, ReportsWhyAVolumeCannotBeUsed) {
    ImageDisk disk(test_dir() / "disk.img", 9ull << 20);
    FatVolume volume{};
    // Without the forced mount this succeeds even on a blank image, because nothing is read yet.
    ASSERT_EQ(f_mount(&volume, "0:", 0), FR_OK);
    EXPECT_EQ(f_mount(&volume, "0:", 1), FR_NO_FILESYSTEM); // no MBR
    ASSERT_NO_FATAL_FAILURE(partition({0xFFFFFFFF}));
    EXPECT_EQ(f_mount(&volume, "0:", 1), FR_NO_FILESYSTEM); // partition holds nothing
    FatVolume second{};
    EXPECT_EQ(f_mount(&second, "1:", 1), FR_NO_FILESYSTEM); // no partition 2
    f_mount(nullptr, "1:", 0);
    EXPECT_EQ(f_mount(&volume, "7:", 1), FR_INVALID_DRIVE);
    ASSERT_NO_FATAL_FAILURE(format("0:", {FM_ANY, 0, 0}));
    disk.not_ready(true);
    EXPECT_EQ(f_mount(&volume, "0:", 1), FR_NOT_READY);
    disk.not_ready(false);
    disk.fail_reads(true);
    EXPECT_EQ(f_mount(&volume, "0:", 1), FR_DISK_ERR);
    disk.fail_reads(false);
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    // Objects of an earlier mount are no longer valid.
    write_file("0:/x", pattern(3, 1));
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/x", FA_READ), FR_OK);
    // The same volume object is mounted again, so its address alone cannot reveal that the open
    // file is stale.
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    uint8_t b[3];
    uint32_t br;
    EXPECT_EQ(f_read(&f, b, 3, &br), FR_INVALID_OBJECT);
    f_mount(nullptr, "0:", 0);
    EXPECT_EQ(f_open(&f, "0:/x", FA_READ), FR_NOT_ENABLED);
}

TEST(Mount, RefusesAnExfatBootRegionWithABadChecksum) {
    ImageDisk disk(test_dir() / "disk.img", 9ull << 20);
    ASSERT_NO_FATAL_FAILURE(partition({0xFFFFFFFF}));
    ASSERT_NO_FATAL_FAILURE(format("0:", {FM_EXFAT, 0, 0}));
    std::vector<uint8_t> boot = sector(disk.path(), 2048);
    // Flipping one bit guarantees a different value in a field that has no bearing on the layout,
    // so the checksum is the only reason to refuse the volume.
    boot[100] ^= 1; // the serial number is covered by the checksum
    put_sector(disk.path(), 2048, boot);
    FatVolume volume{};
    EXPECT_EQ(f_mount(&volume, "0:", 1), FR_NO_FILESYSTEM);
    f_mount(nullptr, "0:", 0);
}

TEST(Names, ShortNamesWithLowerCaseFlagsReadInLowerCase) {
    // Another system may store "lower.txt" as the short name LOWER.TXT with the flags for a
    // lower-case body and extension in the entry's NT byte, and no long name.
    ImageDisk disk(test_dir() / "disk.img", 5ull << 20);
    ASSERT_NO_FATAL_FAILURE(partition({0xFFFFFFFF}));
    ASSERT_NO_FATAL_FAILURE(format("0:", {FM_FAT, 0, 0}));
    FatVolume volume{};
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    write_file("0:/LOWER.TXT", pattern(4, 1));
    write_file("0:/MIXED.TXT", pattern(4, 2));
    // On this small FAT12 volume the root directory is a fixed run of sectors, so its base can be
    // used directly as a sector number in the image.
    const uint32_t root = volume.dir_base;
    f_mount(nullptr, "0:", 0);
    std::vector<uint8_t> s = sector(disk.path(), root);
    // Makes sure both names were stored as plain short entries, 32 bytes apart with no long-name
    // entries before them, so the offsets patched below are right.
    ASSERT_EQ(0, memcmp(s.data(), "LOWER   TXT", 11));
    ASSERT_EQ(0, memcmp(s.data() + 32, "MIXED   TXT", 11));
    s[12] = 0x18;      // body and extension lower case
    s[32 + 12] = 0x08; // body only
    put_sector(disk.path(), root, s);
    // A cleared volume object makes the listing come from the patched sector.
    volume = FatVolume{};
    ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
    EXPECT_EQ(list_dir("0:/"), (std::vector<std::string>{"lower.txt", "mixed.TXT"}));
    // The lookup must ignore case, since this spelling matches neither the stored name nor the
    // listed one.
    EXPECT_EQ(read_file("0:/Lower.Txt"), pattern(4, 1));
    f_mount(nullptr, "0:", 0);
}

} // namespace

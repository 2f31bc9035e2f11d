// The host drive as the FAT layer sees it: transfers kept inside the drive, the disk's own failures, the
// answers to the layer's questions, file stamps, an image file's sectors at their byte offsets and a card's
// blocks.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <vector>

#include "tests/support/host_files.h"
#include "tools/fat_drive/block_store_drive.h"
#include "tools/fat_drive/fat_drive.h"

namespace {

// Eight sectors in memory that count the transfers reaching them.
class MemoryDrive : public vfat::FatDrive {
  public:
    // The sector count given to the base and the size of data must agree: the base checks
    // transfers against the first, and the copies below rely on the second.
    explicit MemoryDrive(Stamps stamps = Stamps::Fixed) : vfat::FatDrive(8, stamps), data(8 * 512) {}

    std::vector<uint8_t> data;
    unsigned transfers = 0;
    // Makes both transfers report failure; the bytes are still copied and the transfer still
    // counted.
    bool fails = false;
    bool is_ready = true;
    uint32_t erase_block = 1;

  private:
    // Has no range check of its own. It is reached through the base, which must already have
    // refused a span that leaves the 8 sectors, or the copy would run past data.
    bool read(uint32_t sector, uint32_t count, uint8_t* out) override {
        ++transfers;
        std::copy_n(data.begin() + sector * 512, count * 512, out);
        return !fails;
    }
    bool write(uint32_t sector, uint32_t count, const uint8_t* in) override {
        ++transfers;
        std::copy_n(in, count * 512, data.begin() + sector * 512);
        return !fails;
    }
    bool ready() const override { return is_ready; }
    uint32_t block_size() const override { return erase_block; }
};

struct Span {
    uint32_t sector;
    uint32_t count;
    DRESULT result;
};

TEST(FatDrive, TransfersPastTheEndNeverReachTheDisk) {
    // The last span is the overflow case: 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which would pass a
    // plain "sector + count <= 8" test.
    const Span spans[] = {{0, 8, RES_OK},     {7, 1, RES_OK},     {8, 1, RES_PARERR},
                          {7, 2, RES_PARERR}, {0, 9, RES_PARERR}, {0xFFFFFFFF, 2, RES_PARERR}};
    MemoryDrive drive;
    // Nine sectors, as large as the longest request, so the buffer is big enough for every span
    // even if a refusal fails to happen.
    std::vector<uint8_t> buffer(9 * 512);
    for (const Span& span : spans) {
        unsigned before = drive.transfers;
        EXPECT_EQ(fat_disk_read(0, buffer.data(), span.sector, span.count), span.result) << span.sector;
        EXPECT_EQ(fat_disk_write(0, buffer.data(), span.sector, span.count), span.result) << span.sector;
        // An accepted span reaches the disk twice, once for the read and once for the write; a
        // refused one must not reach it at all.
        EXPECT_EQ(drive.transfers - before, span.result == RES_OK ? 2u : 0u) << span.sector;
    }
}

TEST(FatDrive, TheDisksOwnFailuresAndReadinessReachTheLayer) {
    MemoryDrive drive;
    uint8_t sector[512] = {};
    drive.fails = true;
    // Sector 0 is in range, so this error can only come from the disk itself.
    EXPECT_EQ(fat_disk_read(0, sector, 0, 1), RES_ERROR);
    EXPECT_EQ(fat_disk_write(0, sector, 0, 1), RES_ERROR);
    // Still 0 while transfers fail: the status follows ready() alone.
    EXPECT_EQ(fat_disk_initialize(0), 0);
    drive.is_ready = false;
    EXPECT_EQ(fat_disk_initialize(0), STA_NOINIT);
    EXPECT_EQ(fat_disk_status(0), STA_NOINIT);
}

TEST(FatDrive, AnswersTheLayersQuestions) {
    MemoryDrive drive;
    // Differs from the default of 1, so the answer below must have come from block_size().
    drive.erase_block = 64;
    uint32_t sectors = 0, block = 0;
    // The sector size is asked for through a 16-bit variable and the two counts through 32-bit
    // ones; each must match the width that the answer is written with.
    uint16_t size = 0;
    EXPECT_EQ(fat_disk_ioctl(0, GET_SECTOR_COUNT, &sectors), RES_OK);
    EXPECT_EQ(fat_disk_ioctl(0, GET_SECTOR_SIZE, &size), RES_OK);
    EXPECT_EQ(fat_disk_ioctl(0, GET_BLOCK_SIZE, &block), RES_OK);
    EXPECT_EQ(fat_disk_ioctl(0, CTRL_SYNC, nullptr), RES_OK);
    EXPECT_EQ(fat_disk_ioctl(0, 99, nullptr), RES_PARERR);
    EXPECT_EQ(sectors, 8u);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(block, 64u);
}

TEST(FatDrive, RegisteredForItsLifetimeOnly) {
    uint8_t sector[512] = {};
    {
        MemoryDrive drive;
        EXPECT_TRUE(vfat::FatDrive::any_open());
        EXPECT_EQ(fat_disk_read(0, sector, 0, 1), RES_OK);
    }
    // The inner scope has destroyed the drive, and that alone must take it out of the layer's
    // reach: the same call now finds no drive.
    EXPECT_FALSE(vfat::FatDrive::any_open());
    EXPECT_EQ(fat_disk_read(0, sector, 0, 1), RES_NOTRDY);
}

TEST(FatDrive, StampsAreTheLayersOwnOrTheHostsLocalTime) {
    {
        MemoryDrive drive(vfat::FatDrive::Stamps::Fixed);
        // The date is in the high half: years since 1980 from bit 25 (2024 - 1980 = 44), the month
        // from bit 21 and the day from bit 16. The low half is the time, zero for midnight.
        EXPECT_EQ(fat_disk_now(), (44u << 25) | (1u << 21) | (1u << 16)) << "2024-01-01 00:00:00";
    }
    // Made only after the scope above has closed, so that a single drive is registered at a time.
    MemoryDrive drive(vfat::FatDrive::Stamps::HostLocalTime);
    uint32_t stamp = fat_disk_now();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Only year and month are compared, so the moment between the two clock readings hardly
    // matters. tm_year counts from 1900 and tm_mon from 0, while the stamp counts years from 1980
    // and months from 1.
    EXPECT_EQ((stamp >> 25) + 1980, static_cast<uint32_t>(tm.tm_year + 1900));
    EXPECT_EQ((stamp >> 21) & 15, static_cast<uint32_t>(tm.tm_mon + 1));
}

TEST(ImageFileDrive, SectorsLieAtTheirByteOffsetsInTheFile) {
    std::filesystem::path image = vtest::scratch_dir("fat_drive") / "disk.img";
    vtest::save_file(image, std::vector<uint8_t>(4 * 512, 0));
    std::vector<uint8_t> written = vtest::pattern(2 * 512, 3);
    std::vector<uint8_t> back(2 * 512);
    {
        vfat::ImageFileDrive drive({::open(image.c_str(), O_RDWR), 4}, vfat::FatDrive::Stamps::Fixed);
        EXPECT_EQ(drive.sectors(), 4u);
        // Sectors 2 and 3 are the bytes 1024 to 2047 of the file; the half before them must stay
        // zero.
        ASSERT_EQ(fat_disk_write(0, written.data(), 2, 2), RES_OK);
        ASSERT_EQ(fat_disk_read(0, back.data(), 2, 2), RES_OK);
    }
    EXPECT_EQ(back, written);
    std::vector<uint8_t> file = vtest::load_file(image);
    ASSERT_EQ(file.size(), 4u * 512);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 1024, file.end()), written);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 1024), std::vector<uint8_t>(1024, 0));
}

// A card far larger than the host holds: only what is written takes memory, the rest reads as zeros.
TEST(BlockStoreDrive, ACardsBlocksAreTheDrivesSectors) {
    vdev::SparseBlockStore card(1ull << 31); // 1 TiB
    std::vector<uint8_t> written = vtest::pattern(2 * 512, 9);
    // Filled with 0xEE so that zeros found later must have been put there by the read.
    std::vector<uint8_t> back(3 * 512, 0xEE);
    {
        vfat::BlockStoreDrive drive(card);
        // 2^31 sectors is one more than a signed 32-bit number holds, so the count has to stay
        // unsigned.
        EXPECT_EQ(drive.sectors(), 1u << 31);
        ASSERT_EQ(fat_disk_write(0, written.data(), 1000000, 2), RES_OK);
        // Starts one sector before the written pair, so a single transfer covers a block that was
        // never written and two that were.
        ASSERT_EQ(fat_disk_read(0, back.data(), 999999, 3), RES_OK);
    }
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 512, back.end()), written);
    std::vector<uint8_t> block(512);
    // Reads the card itself, past the drive: block 1000001 must hold the second written sector, so
    // block and sector numbers are the same.
    card.read(1000001, block);
    EXPECT_EQ(block, std::vector<uint8_t>(written.begin() + 512, written.end()));
}

} // namespace

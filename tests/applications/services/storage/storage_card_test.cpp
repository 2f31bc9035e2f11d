// The SD backend and the card requests: FAT result translation, open modes, free space, card information,
// formatting, repartitioning and its edge cases, the disk driver's answers, and the rest of the protocol.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "applications/services/storage/storages/storage_ext.h"
#include "tests/applications/services/storage/storage_test_support.h"

namespace storage_test {
namespace {

// Sends the requests as raw commands and reads their answers back. The request structures are
// filled by position, so the values must follow the order of their fields. Each request that takes
// a path also carries the calling thread's id, which matters for "/data": it resolves to that
// thread's own application folder.
class StorageCardTest : public StorageTest {
  protected:
    // The service writes through the three pointers before send returns, so they may point to the
    // caller's locals. The total and the free space may be null.
    FS_Error fs_info(const char* path, uint64_t* total, uint64_t* free_space, bool* read_only) {
        SAData data{};
        data.cfsinfo = {path, total, free_space, read_only, mavo_thread_get_current_id()};
        SAReturn answer{};
        send(StorageCommandCommonFSInfo, &data, &answer);
        return answer.error_value;
    }
    FS_Error sd_info(const char* path, SDInfo* info) {
        SAData data{};
        data.sdinfo = {path, info, mavo_thread_get_current_id()};
        SAReturn answer{};
        send(StorageCommandSDInfo, &data, &answer);
        return answer.error_value;
    }
    bool equivalent(const char* a, const char* b, bool check_subdir) {
        SAData data{};
        data.cequivpath = {a, b, check_subdir, mavo_thread_get_current_id()};
        SAReturn answer{};
        // The preset shows whether the service really answered. A plain comparison starts at true,
        // so an expected false must have been written; a subdirectory check starts at false, so an
        // expected true must have been.
        answer.bool_value = !check_subdir;
        send(StorageCommandCommonEquivalentPath, &data, &answer);
        return answer.bool_value;
    }
    // The backup storage reports itself as read-only until this is sent; the repartitioning cases
    // send it before their request.
    void set_backup_writable() {
        SAData data{};
        data.readonly.readonly = false;
        SAReturn answer{};
        send(StorageCommandBackupReadOnly, &data, &answer);
    }
    // Partition table entry i of the card's MBR: first sector and size.
    std::pair<uint32_t, uint32_t> partition(int i) {
        std::vector<uint8_t> mbr(512);
        card->read(0, mbr);
        const uint8_t* e = mbr.data() + 446 + 16 * i;
        // Put together byte by byte, which works for any host byte order and alignment; the casts
        // keep the top byte's shift out of signed arithmetic.
        auto le32 = [](const uint8_t* p) {
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        };
        return {le32(e + 8), le32(e + 12)};
    }
};

// Several FAT results share one storage error, so the translation cannot be reversed. A volume
// without a file system reads as "not exist", and most disk and resource failures become internal
// errors.
TEST(StorageExtTranslation, EveryFatResult) {
    const std::vector<std::pair<FRESULT, FS_Error>> table = {
        {FR_OK, FSE_OK},
        {FR_DISK_ERR, FSE_INTERNAL},
        {FR_INT_ERR, FSE_INTERNAL},
        {FR_NOT_READY, FSE_NOT_READY},
        {FR_NO_FILE, FSE_NOT_EXIST},
        {FR_NO_PATH, FSE_NOT_EXIST},
        {FR_INVALID_NAME, FSE_INVALID_NAME},
        {FR_DENIED, FSE_DENIED},
        {FR_EXIST, FSE_EXIST},
        {FR_INVALID_OBJECT, FSE_INVALID_PARAMETER},
        {FR_WRITE_PROTECTED, FSE_INTERNAL},
        {FR_INVALID_DRIVE, FSE_INTERNAL},
        {FR_NOT_ENABLED, FSE_INTERNAL},
        {FR_NO_FILESYSTEM, FSE_NOT_EXIST},
        {FR_MKFS_ABORTED, FSE_INTERNAL},
        {FR_TIMEOUT, FSE_INTERNAL},
        {FR_LOCKED, FSE_INTERNAL},
        {FR_NOT_ENOUGH_CORE, FSE_INTERNAL},
        {FR_TOO_MANY_OPEN_FILES, FSE_INTERNAL},
        {FR_INVALID_PARAMETER, FSE_INVALID_PARAMETER},
    };
    for (const auto& [result, error] : table) {
        EXPECT_EQ(storage_ext_parse_error(result), error) << static_cast<int>(result);
    }
}

TEST_F(StorageCardTest, OpenModesMapBitByBit) {
    run([&] {
        File* file = storage_file_alloc(storage);
        // Append and create-new together: the FAT layer gets both and refuses the existing name.
        ASSERT_TRUE(storage_file_open(file, "/ext/m.txt", FSAM_WRITE, FSOM_CREATE_NEW));
        // These three bytes are what the append position and the size of 4 below build on.
        storage_file_write(file, "abc", 3);
        storage_file_close(file);
        EXPECT_FALSE(storage_file_open(file, "/ext/m.txt", FSAM_WRITE,
                                       static_cast<FS_OpenMode>(FSOM_OPEN_APPEND | FSOM_CREATE_NEW)));
        EXPECT_EQ(storage_file_get_error(file), FSE_EXIST);
        // The handle keeps the untranslated FAT code beside the storage error.
        EXPECT_EQ(file->internal_error_id, FR_EXIST);
        // Closed after the failed open as well, before the handle is used again.
        storage_file_close(file);
        ASSERT_TRUE(storage_file_open(file, "/ext/m.txt", FSAM_WRITE, FSOM_OPEN_APPEND));
        // Append starts at the end of the three bytes already there.
        EXPECT_EQ(storage_file_tell(file), 3u);
        storage_file_write(file, "d", 1);
        storage_file_close(file);
        EXPECT_FALSE(storage_file_open(file, "/ext/none.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        storage_file_close(file);
        ASSERT_TRUE(storage_file_open(file, "/ext/m.txt", FSAM_READ, FSOM_OPEN_ALWAYS));
        // Open-always keeps the contents: 3 bytes plus the appended one.
        EXPECT_EQ(storage_file_size(file), 4u);
        storage_file_close(file);
        ASSERT_TRUE(storage_file_open(file, "/ext/m.txt", FSAM_READ_WRITE, FSOM_CREATE_ALWAYS));
        // Create-always empties an existing file.
        EXPECT_EQ(storage_file_size(file), 0u);
        storage_file_free(file);
    });
}

TEST_F(StorageCardTest, FreeSpaceIsClustersTimesClusterSize) {
    // The external volume as a FAT volume with clusters of 64 sectors.
    prepare = [this] { prepare_card(*card, {kBackupSectors, kExternalSectors}, {FM_EXFAT, 0}); };
    run([&] {
        // Format the external volume behind the service with 32 KiB clusters, then mount it.
        FatMkfsParams params{FM_FAT | FM_FAT32, 0, 32768};
        uint8_t work[512];
        ASSERT_EQ(f_mkfs("1:", &params, work, sizeof(work)), FR_OK);
        // Calls the backend directly, because a mount request for a storage that is not mounted
        // answers not ready.
        EXPECT_EQ(storage_ext_mount(&storage->storage[ST_EXT]), FSE_OK);
        FatSpace space{};
        ASSERT_EQ(f_getfree("1:", &space), FR_OK);
        ASSERT_EQ(space.csize, 64u);
        uint64_t total = 0, free_space = 0;
        // Starts as true, so the false expected for the external storage must come from the
        // service.
        bool read_only = true;
        EXPECT_EQ(fs_info("/ext", &total, &free_space, &read_only), FSE_OK);
        EXPECT_FALSE(read_only);
        EXPECT_EQ(free_space, uint64_t{space.free_clusters} * 64 * 512);
        // The FAT has two reserved entries ahead of the clusters, so n_fatent is two more than
        // their number.
        EXPECT_EQ(total, uint64_t{space.n_fatent - 2} * 64 * 512);
        // Either output may be missing.
        EXPECT_EQ(fs_info("/ext", nullptr, &free_space, &read_only), FSE_OK);
        EXPECT_EQ(fs_info("/bkp", &total, nullptr, &read_only), FSE_OK);
        EXPECT_TRUE(read_only);
        EXPECT_GT(total, uint64_t{250} << 20);
        // The file system's own structures take part of the partition, so the total can only be
        // less than or equal to its size.
        EXPECT_LE(total, uint64_t{kBackupSectors} * 512);
    });
}

TEST_F(StorageCardTest, CardInformationOfBothVolumes) {
    run([&] {
        SDInfo info{};
        EXPECT_EQ(sd_info("/bkp", &info), FSE_OK);
        EXPECT_EQ(info.fs_type, FST_EXFAT);
        EXPECT_EQ(info.sector_size, 512);
        EXPECT_GT(info.cluster_size, 0);
        EXPECT_EQ(info.kb_total % 512, 0u);
        EXPECT_EQ(info.kb_free % 512, 0u);
        // The figure is in KiB, so this bound is 250 MiB.
        EXPECT_GT(info.kb_total, 250u * 1024);
        EXPECT_LE(info.kb_free, info.kb_total);
        EXPECT_STREQ(info.label, "");
        EXPECT_EQ(info.manufacturer_id, 0x03);
        EXPECT_EQ(std::string(info.oem_id, 2), "VT");
        EXPECT_STREQ(info.product_name, "VCARD");
        EXPECT_EQ(info.product_serial_number, 0x12345678u);
        EXPECT_EQ(info.manufacturing_month, 11);
        EXPECT_EQ(info.manufacturing_year, 2026);
        EXPECT_EQ(sd_info("/ext", &info), FSE_OK);
        EXPECT_NE(info.fs_type, FST_UNKNOWN);
        // A path that names no storage is refused before any card data matters.
        EXPECT_EQ(sd_info("/other", &info), FSE_INVALID_NAME);
    });
}

TEST_F(StorageCardTest, FormatPassesThroughItsStatesAndLabelsTheVolume) {
    run([&] {
        // A file from before the format, whose absence afterwards shows that the volume was
        // emptied.
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/old.txt", FSAM_WRITE, FSOM_CREATE_NEW));
        storage_file_free(file);
        EXPECT_EQ(send_path(StorageCommandSDFormat, "/ext"), FSE_OK);
        EXPECT_EQ(storage->storage[ST_EXT].status, StorageStatusOK);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/old.txt"));
        SDInfo info{};
        EXPECT_EQ(sd_info("/ext", &info), FSE_OK);
        // FAT stores labels in upper case.
        EXPECT_STRCASEEQ(info.label, "Vantrel SD");

        // A card that stops answering: the format stops where it failed.
        sd_host().fail_transfers = true;
        EXPECT_EQ(send_path(StorageCommandSDFormat, "/ext"), FSE_INTERNAL);
        EXPECT_EQ(storage->storage[ST_EXT].status, StorageStatusNotAccessible);
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext"), FSE_NOT_READY);
    });
}

TEST_F(StorageCardTest, UnmountAndMountAgain) {
    run([&] {
        EXPECT_EQ(send_path(StorageCommandSDUnmount, "/ext"), FSE_OK);
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext"), FSE_NOT_READY);
        // A storage that is not mounted cannot be mounted through a request either.
        EXPECT_EQ(send_path(StorageCommandSDMount, "/ext"), FSE_NOT_READY);
        EXPECT_EQ(storage_ext_mount(&storage->storage[ST_EXT]), FSE_OK);
        // Once the storage is mounted again, the same request succeeds.
        EXPECT_EQ(send_path(StorageCommandSDMount, "/ext"), FSE_OK);
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext"), FSE_OK);
    });
}

TEST_F(StorageCardTest, RepartitioningAMillionSectorCard) {
    // Chosen before run, so that the layout and the service both work on this card.
    use_card(1000000);
    run([&] {
        set_backup_writable();
        // The request concerns the whole card and is accepted only for "/"; a single storage's
        // path is refused.
        EXPECT_EQ(send_path(StorageCommandSDMakePartitions, "/ext"), FSE_INVALID_NAME);
        EXPECT_EQ(send_path(StorageCommandSDMakePartitions, "/"), FSE_OK);
        auto [start1, size1] = partition(0);
        auto [start2, size2] = partition(1);
        EXPECT_EQ(size1, kBackupSectors);
        // Partitions start on 1 MiB boundaries; the second runs to the end of the card.
        EXPECT_EQ(start1, 2048u);
        EXPECT_EQ(start2, start1 + kBackupSectors);
        // With 512-byte sectors 1 MiB is 2048 sectors, so the second size is 1000000 - 2048 -
        // kBackupSectors.
        EXPECT_EQ(start2 + size2, 1000000u);
        // The third entry stays empty.
        EXPECT_EQ(partition(2).second, 0u);
        // The volumes are mounted again by hand, then both are exFAT.
        EXPECT_EQ(storage_ext_mount(&storage->storage[ST_BKP]), FSE_OK);
        EXPECT_EQ(storage_ext_mount(&storage->storage[ST_EXT]), FSE_OK);
        SDInfo info{};
        EXPECT_EQ(sd_info("/bkp", &info), FSE_OK);
        EXPECT_EQ(info.fs_type, FST_EXFAT);
        EXPECT_EQ(sd_info("/ext", &info), FSE_OK);
        EXPECT_EQ(info.fs_type, FST_EXFAT);
    });
}

TEST_F(StorageCardTest, RepartitioningFailuresAreLoggedWithTheFatCode) {
    run([&] {
        set_backup_writable();
        sd_host().fail_transfers = true;
        // Gets as far as writing the partition table, where the transfer fails with FAT code 1,
        // the disk error. That failure also clears alive.
        EXPECT_EQ(send_path(StorageCommandSDMakePartitions, "/"), FSE_INTERNAL);
        // The card is gone after the failed transfer: the driver answers not ready.
        EXPECT_EQ(send_path(StorageCommandSDMakePartitions, "/"), FSE_INTERNAL);
    });
    EXPECT_NE(log.find("[E][StorageExt] \x1b[0mf_fdisk failed: 1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[E][StorageExt] \x1b[0mdisk_ioctl failed: 3\r\n"), std::string::npos) << log;
}

TEST_F(StorageCardTest, TheDiskDriverAnswersFromTheSdHost) {
    run([&] {
        uint32_t count = 0;
        uint16_t size = 0;
        uint32_t block = 0;
        EXPECT_EQ(fat_disk_initialize(0), 0);
        EXPECT_EQ(fat_disk_status(0), 0);
        EXPECT_EQ(fat_disk_ioctl(0, CTRL_SYNC, nullptr), RES_OK);
        EXPECT_EQ(fat_disk_ioctl(0, GET_SECTOR_COUNT, &count), RES_OK);
        EXPECT_EQ(count, kCardBlocks);
        EXPECT_EQ(fat_disk_ioctl(0, GET_SECTOR_SIZE, &size), RES_OK);
        EXPECT_EQ(size, 512);
        // The erase block is answered with the block size; the FAT layer reads it as sectors.
        EXPECT_EQ(fat_disk_ioctl(0, GET_BLOCK_SIZE, &block), RES_OK);
        EXPECT_EQ(block, 512u);
        EXPECT_EQ(fat_disk_ioctl(0, 4, &block), RES_PARERR);
        std::vector<uint8_t> sector(512);
        // The last block is still in range, as kCardBlocks - 1 + 1 equals the block count; one
        // block further is refused. Drive 1 counts from the start of the card just as drive 0
        // does, not from its partition.
        EXPECT_EQ(fat_disk_read(1, sector.data(), kCardBlocks - 1, 1), RES_OK);
        EXPECT_EQ(fat_disk_read(0, sector.data(), kCardBlocks, 1), RES_ERROR);

        sd_host().alive = false;
        // Initialising answers 0 even without a card; only the status tells that it is gone.
        EXPECT_EQ(fat_disk_initialize(0), 0);
        EXPECT_EQ(fat_disk_status(0), STA_NOINIT);
        EXPECT_EQ(fat_disk_ioctl(0, CTRL_SYNC, nullptr), RES_NOTRDY);
        // The card is checked before the command, so the unknown command 4 now answers not ready
        // instead of a parameter error.
        EXPECT_EQ(fat_disk_ioctl(0, 4, nullptr), RES_NOTRDY);
        // Open files of a card that went away answer not ready.
        File* file = storage_file_alloc(storage);
        // The card comes back just long enough to open the file, so that the write meets an open
        // handle whose card has gone.
        sd_host().alive = true;
        ASSERT_TRUE(storage_file_open(file, "/ext/f", FSAM_WRITE, FSOM_CREATE_NEW));
        sd_host().alive = false;
        EXPECT_EQ(storage_file_write(file, "x", 1), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_READY);
        storage_file_free(file);
    });
}

TEST_F(StorageCardTest, EquivalentPathsIgnoreCaseAndTrailingSlashes) {
    run([&] {
        EXPECT_FALSE(equivalent("/ext/Update/", "/EXT/update", false)); // "/EXT" names no storage
        EXPECT_TRUE(equivalent("/ext/Update/", "/ext/update//", false));
        // A shared beginning is not enough when whole paths are compared.
        EXPECT_FALSE(equivalent("/ext/a", "/ext/ab", false));
        EXPECT_FALSE(equivalent("/ext/a", "/bkp/a", false));
        // As a subdirectory: the second path lies inside the first.
        EXPECT_TRUE(equivalent("/ext/a", "/ext/A/b/c", true));
        // The first path must end at a slash in the second one: "ab" begins with "a" but is a
        // different directory.
        EXPECT_FALSE(equivalent("/ext/a", "/ext/ab/c", true));
        // "/data/" stands for the folder of the calling application, so the expected path is built
        // from this thread's own application id.
        const std::string own_data =
            std::string("/ext/apps_data/") + mavo_thread_get_appid(mavo_thread_get_current_id());
        EXPECT_TRUE(equivalent("/data/", own_data.c_str(), false));
        EXPECT_EQ(send_path(StorageCommandSDUnmount, "/ext"), FSE_OK);
        // Even identical paths do not count as equivalent while their storage is not mounted.
        EXPECT_FALSE(equivalent("/ext/a", "/ext/a", false));
    });
}

TEST_F(StorageCardTest, EveryRequestIsAnsweredAndAnUnknownCommandOnlyReleasesTheCaller) {
    run([&] {
        SAData data{};
        SAReturn answer{};
        // A recognisable value in the answer, which would change if the service wrote a result for
        // an unknown command.
        answer.uint64_value = 0x1122334455667788ull;
        // That send returns at all shows that the caller was released.
        send(static_cast<StorageCommand>(29), &data, &answer);
        send(static_cast<StorageCommand>(1000), &data, &answer);
        EXPECT_EQ(answer.uint64_value, 0x1122334455667788ull);
        // The service still serves, with its path strings empty between requests.
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext"), FSE_OK);
        // Read directly from the service's state, which is settled here because the last request
        // has been answered.
        EXPECT_TRUE(mavo_string_empty(storage->path_aliased));
        EXPECT_TRUE(mavo_string_empty(storage->path_storage));
    });
}

} // namespace
} // namespace storage_test

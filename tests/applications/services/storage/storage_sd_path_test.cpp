// The storage service on the board's own SD host, RTC and the card in the slot (only the power service is a
// stand-in): start-up, files through DMA transfers, timestamps from the calendar, repartitioning, and a card
// that goes away.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "applications/services/storage/storage.h"
#include "applications/services/storage/storage_internal.h"
#include "applications/services/storage/storages/storage_ext.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/record/record.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/fat/fat.h"
#include "platform/stm32u5/rtc/rtc.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "tests/applications/services/storage/sparse_card.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/power_standin.h"
#include "tests/support/service_start.h"
#include "tests/support/virtual_board.h"

namespace storage_test {
namespace {

constexpr uint32_t kBackupSectors = 524288;
constexpr uint32_t kExternalSectors = 131072;
constexpr uint32_t kCalendarSet = 1773480413; // 2026-03-14 09:26:53 UTC

class StorageSdPathTest : public testing::Test {
  protected:
    void SetUp() override {
        auto store = std::make_unique<SparseCard>(2048 + kBackupSectors + kExternalSectors);
        card_blocks = store.get();
        card = &board.insert_card(std::move(store), vdev::CardKind::SdHighCapacity);
    }
    // Runs body with the board layer's SD host and RTC up and the service started on the card.
    void run(const std::function<void()>& body) {
        auto result = board.run_kernel_test(
            [&] {
                thread_test::start_runtime(log);
                mavo_record_init();
                mavo_hal_rtc_init_early();
                mavo_hal_sdmmc_init(false);
                board.rtc().set({2026, 3, 14, 6, 9, 26, 53});
                prepare_card(*card_blocks, {kBackupSectors, kExternalSectors}, {FM_EXFAT, FM_ANY});
                vtest::power_standin_publish();
                vtest::start_service("StorageSrv");
                storage = static_cast<Storage*>(mavo_record_open(RECORD_STORAGE));
                body();
            },
            600);
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log;
    }

    vtest::VirtualBoard board;
    SparseCard* card_blocks = nullptr;
    vdev::SdCard* card = nullptr;
    std::string log;
    Storage* storage = nullptr;
};

TEST_F(StorageSdPathTest, FilesGoThroughTheSdHostAndSurviveARemount) {
    const size_t size = 70000; // more than one request, whole sectors moved straight from the buffer
    run([&] {
        EXPECT_TRUE(storage->storage[ST_BKP].read_only);
        EXPECT_EQ(storage->storage[ST_EXT].status, StorageStatusOK);
        EXPECT_GE(storage->storage[ST_EXT].timestamp, kCalendarSet);
        EXPECT_LE(storage->storage[ST_EXT].timestamp, mavo_hal_rtc_get_timestamp());
        // Buffers in device memory, where the host's DMA reaches.
        auto* data = static_cast<uint8_t*>(pvPortMalloc(size));
        auto* back = static_cast<uint8_t*>(pvPortMalloc(size));
        for (size_t i = 0; i < size; i++) {
            data[i] = static_cast<uint8_t>(i * 13 + i / 512);
        }
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/sd.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        const uint32_t written_before = card->blocks_written;
        EXPECT_EQ(storage_file_write(file, data, size), size);
        ASSERT_TRUE(storage_file_close(file));
        EXPECT_GE(card->blocks_written - written_before, size / 512);

        // What the card holds, not what a volume object remembers.
        EXPECT_EQ(storage_ext_unmount(&storage->storage[ST_EXT]), FSE_OK);
        EXPECT_EQ(storage_ext_mount(&storage->storage[ST_EXT]), FSE_OK);
        ASSERT_TRUE(storage_file_open(file, "/ext/sd.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_read(file, back, size), size);
        EXPECT_EQ(std::memcmp(data, back, size), 0);
        storage_file_free(file);
        vPortFree(data);
        vPortFree(back);
    });
    EXPECT_EQ(log.find("[E][Storage"), std::string::npos) << log;
}

TEST_F(StorageSdPathTest, ACardThatGoesAwayFailsRequestsAndTheServiceKeepsServing) {
    run([&] {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/gone.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        card->faults.removed = true;
        // The new file's first cluster needs the card: the transfer fails and the card is no longer alive.
        EXPECT_EQ(storage_file_write(file, "abc", 3), 0u);
        EXPECT_NE(storage_file_get_error(file), FSE_OK);
        EXPECT_FALSE(mavo_hal_sd_alive());
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_FALSE(storage_file_open(file, "/ext/gone.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_NE(storage_file_get_error(file), FSE_OK);
        storage_file_free(file);
        FileInfo info{};
        EXPECT_NE(storage_common_stat(storage, "/bkp/x", &info), FSE_OK);
        // The service still answers.
        EXPECT_EQ(storage_common_mkdir(storage, "/nowhere/x"), FSE_INVALID_NAME);
    });
}

} // namespace
} // namespace storage_test

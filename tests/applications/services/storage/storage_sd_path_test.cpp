// The storage service on the board's own SD host, RTC and the card in the slot (only the power service is a
// stand-in): start-up, files through DMA transfers, timestamps from the calendar, repartitioning, a card that
// goes away, and blocks that fail to transfer once or every time.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>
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

// The card block holding a sector whose bytes are exactly marker.
std::optional<uint64_t> find_block(SparseCard& card, const std::vector<uint8_t>& marker) {
    std::vector<uint8_t> block(512);
    for (uint64_t i = 0; i < card.block_count(); i++) {
        card.read(i, block);
        if (block == marker)
            return i;
    }
    return std::nullopt;
}

TEST_F(StorageSdPathTest, ATransferFailingOnceIsTriedAgainAndOneFailingEveryTimeFails) {
    struct Case {
        const char* name;
        bool write;                          // the fault hits rewriting the sector, else reading it
        std::optional<uint32_t> error_times; // every time when empty
        bool succeeds;
    };
    const Case cases[] = {
        {"read CRC error once", false, 1, true},
        {"read CRC error every time", false, std::nullopt, false},
        {"write CRC error once", true, 1, true},
        {"write CRC error every time", true, std::nullopt, false},
    };
    run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A sector of its own for each case, so no earlier copy is found in its place.
            std::vector<uint8_t> marker(512);
            for (size_t i = 0; i < marker.size(); i++)
                marker[i] = static_cast<uint8_t>(i * 7 + (&c - cases));
            // The card as a fresh one: no fault, initialised, the volume mounted anew.
            card->faults = {};
            ASSERT_EQ(mavo_hal_sdmmc_init_card(), MavoHalSdErrorNone);
            storage_ext_unmount(&storage->storage[ST_EXT]);
            ASSERT_EQ(storage_ext_mount(&storage->storage[ST_EXT]), FSE_OK);
            auto* data = static_cast<uint8_t*>(pvPortMalloc(512));
            std::memcpy(data, marker.data(), 512);
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/crc.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            ASSERT_EQ(storage_file_write(file, data, 512), 512u);
            ASSERT_TRUE(storage_file_close(file));
            // Nothing of the file may be served from a volume's memory.
            ASSERT_EQ(storage_ext_unmount(&storage->storage[ST_EXT]), FSE_OK);
            ASSERT_EQ(storage_ext_mount(&storage->storage[ST_EXT]), FSE_OK);
            std::optional<uint64_t> block = find_block(*card_blocks, marker);
            ASSERT_TRUE(block);
            (c.write ? card->faults.write_error_block : card->faults.read_error_block) = *block;
            card->faults.error_times = c.error_times;
            bool done;
            if (c.write) {
                ASSERT_TRUE(storage_file_open(file, "/ext/crc.bin", FSAM_WRITE, FSOM_OPEN_EXISTING));
                done = storage_file_write(file, data, 512) == 512 && storage_file_close(file);
            } else {
                std::memset(data, 0, 512);
                ASSERT_TRUE(storage_file_open(file, "/ext/crc.bin", FSAM_READ, FSOM_OPEN_EXISTING));
                done =
                    storage_file_read(file, data, 512) == 512 && std::memcmp(data, marker.data(), 512) == 0;
                storage_file_close(file);
            }
            EXPECT_EQ(done, c.succeeds);
            EXPECT_EQ(mavo_hal_sd_alive(), c.succeeds);
            storage_file_free(file);
            vPortFree(data);
        }
    });
}

} // namespace
} // namespace storage_test

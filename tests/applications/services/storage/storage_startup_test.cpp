// Start-up of the storage service: waiting for the power record, the card, both mounts and the backup
// partition check, and what a failure at each step leaves.

#include <gtest/gtest.h>

#include "lib/runtime/record/record.h"
#include "tests/applications/services/storage/storage_test_support.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/service_start.h"

namespace storage_test {
namespace {

// The colour reset comes before the message, so the failure test can append a message and "\r\n"
// to this prefix and match a whole log line.
const std::string kStorageError = "\x1b[0;31m[E][Storage] \x1b[0m";

class StorageStartupTest : public StorageTest {
  protected:
    FS_Error status_of(const char* root) { return send_path(StorageCommandSDStatus, root); }
};

TEST_F(StorageStartupTest, BothStoragesMountAndTheBackupTurnsReadOnly) {
    run([&] {
        EXPECT_EQ(status_of("/bkp"), FSE_OK);
        EXPECT_EQ(status_of("/ext"), FSE_OK);
        EXPECT_TRUE(storage->storage[ST_BKP].read_only);
        EXPECT_FALSE(storage->storage[ST_EXT].read_only);
    });
    // The error prefix holds this tag too, so a clean start must log neither errors nor anything
    // else under it.
    EXPECT_EQ(log.find("[Storage]"), std::string::npos) << log;
}

TEST_F(StorageStartupTest, TheServiceWaitsForThePowerRecordBeforeItTouchesTheCard) {
    // Both flags go off together: without power the service never publishes its record, and run
    // would block in start_service before reaching the body.
    power_at_start = false;
    service_at_start = false;
    run([&] {
        vtest::start_service("StorageSrv");
        // Gives the service thread time to reach its wait. Without the delay, the null record and
        // zero transfers below could just mean that it had not run yet.
        kernel_task_delay(100);
        EXPECT_EQ(mavo_record_open_ex(RECORD_STORAGE, 0), nullptr);
        EXPECT_EQ(sd_host().transfers, 0u);
        vtest::power_standin_publish();
        EXPECT_NE(mavo_record_open_ex(RECORD_STORAGE, 100), nullptr);
        EXPECT_GT(sd_host().transfers, 0u);
        mavo_record_close(RECORD_STORAGE);
    });
}

// One way for start-up to fail: the card to build, the log text after the error prefix, and the
// status each storage must then report.
struct StartupFailure {
    const char* name;
    std::vector<uint32_t> partitions;
    std::vector<uint8_t> formats;
    uint64_t card_blocks; // 0: no card
    const char* line;
    FS_Error backup;
    FS_Error external;
};

void PrintTo(const StartupFailure& f, std::ostream* os) {
    *os << f.name;
}

class StorageStartupFailureTest : public StorageTest, public testing::WithParamInterface<StartupFailure> {};

TEST_P(StorageStartupFailureTest, LogsTheStepAndLeavesTheStoragesNotReady) {
    const StartupFailure& f = GetParam();
    if (f.card_blocks == 0) {
        // The fixture still owns its card; only the slot is emptied. Clearing prepare makes run
        // skip the layout step.
        sd_host().card = nullptr;
        prepare = nullptr;
    } else {
        use_card(f.card_blocks);
        prepare = [&] { prepare_card(*card, f.partitions, f.formats); };
    }
    run([&] {
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/bkp"), f.backup);
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext"), f.external);
        // Every request on a storage that is not ready answers so.
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/x"), f.external);
        // A mounted backup gets as far as looking for the file, so the ExternalUnformatted row
        // expects FSE_NOT_EXIST here, while the other rows expect the mount status.
        EXPECT_EQ(storage_common_stat(storage, "/bkp/x", nullptr),
                  f.backup == FSE_OK ? FSE_NOT_EXIST : f.backup);
        // "/extra" begins with "/ext" but names no storage, so matching by prefix alone would
        // wrongly answer with the status of the external one.
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/extra"), FSE_INVALID_NAME);
    });
    EXPECT_NE(log.find(kStorageError + f.line + "\r\n"), std::string::npos) << log;
}

// The rows follow the start-up order. A backup failure leaves the external storage not ready as
// well, even though its partition is formatted, while an external failure leaves the backup
// usable. In BackupTooBig, 1105920 sectors of 512 bytes make 540 MiB, yet the size logged is
// 539MiB.
INSTANTIATE_TEST_SUITE_P(
    Steps, StorageStartupFailureTest,
    testing::Values(
        StartupFailure{"NoCard", {}, {}, 0, "Storage bsp init failed: 1", FSE_NOT_READY, FSE_NOT_READY},
        StartupFailure{"BackupUnformatted",
                       {kBackupSectors, kExternalSectors},
                       {0, FM_ANY},
                       kCardBlocks,
                       "Backup mount failed: not ready",
                       FSE_NOT_READY,
                       FSE_NOT_READY},
        // 540 MiB: a backup partition from an older layout.
        StartupFailure{"BackupTooBig",
                       {1105920, kExternalSectors},
                       {FM_EXFAT, FM_ANY},
                       2048 + 1105920 + kExternalSectors,
                       "Backup partition is too big, probably old partition table, size: 539MiB",
                       FSE_NOT_READY,
                       FSE_NOT_READY},
        StartupFailure{"ExternalUnformatted",
                       {kBackupSectors, kExternalSectors},
                       {FM_EXFAT, 0},
                       kCardBlocks,
                       "External mount failed: not ready",
                       FSE_OK,
                       FSE_NOT_READY}),
    [](const testing::TestParamInfo<StartupFailure>& info) { return std::string(info.param.name); });

} // namespace
} // namespace storage_test

// The co-processor stages run by the update worker: radio stack then firmware, three attempts at falling
// link speeds, and the stage and error text a failure leaves.
#include <gtest/gtest.h>

#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/version/version.h"
#include "targets/board/serial/serial_control.h"
#include "tests/applications/system/updater/sl_updater/sl_updater_fixture.h"
#include "tools/vantrel_pack/package_json.h"

namespace {

using updater_test::crc32_of;
using updater_test::pattern;
using vstm32::RunEnd;

// One call of the progress callback, with the stage's own progress at that moment.
struct Report {
    std::string status;
    int stage;
    int stage_progress;
};

// The context is a pair: the list to append to and the task. The percentage passed in is ignored;
// the stage's progress is read from the task's state instead.
void record_report(const char* status, UpdateExecutorTaskStage stage, uint8_t, void* context) {
    auto* test = static_cast<std::pair<std::vector<Report>*, UpdateExecutorTask*>*>(context);
    test->first->push_back({status, stage, update_executor_task_get_state(test->second)->stage_progress});
}

// Stages a package on the card, runs the whole update worker on it and keeps what it reported. Set
// the co-processor options and stage the package before run_worker(); reports, stages() and
// worker_result are meaningful after it.
class CoprocessorStageTest : public sl_updater_test::SlUpdaterTest {
  protected:
    // A package with the radio stack and/or the firmware image, and the pointer file to it.
    void stage_package(bool with_radio, bool with_firmware) {
        vpack::UpdateManifestFields fields;
        fields.target = version_get()->target;
        fields.stage = "stage.bin";
        std::vector<uint8_t> stage = pattern(1000, 9);
        // The checksum is taken from the same bytes that go on the card, so the manifest and the
        // file agree.
        fields.stage_crc32 = crc32_of(stage);
        put("/ext/update/f1/stage.bin", stage);
        // An image that is not asked for stays unnamed in the manifest. A file left in the folder
        // by an earlier call therefore plays no part.
        if (with_radio) {
            fields.sil_radio_fw = "nwp.rps";
            put("/ext/update/f1/nwp.rps", radio);
        }
        if (with_firmware) {
            fields.sil_fw = "m4.rps";
            put("/ext/update/f1/m4.rps", firmware);
        }
        put("/ext/update/f1/update.json", vpack::update_manifest_json(fields));
        put("/ext/.sys_update.txt", "/ext/update/f1/update.json");
    }

    // The worker to its end: a failure returns, a success ends the run with the device's restart.
    vstm32::RunResult run_worker() {
        return run([&] {
            mavo_hal_serial_control_init();
            UpdateExecutorTask* task = update_executor_task_alloc();
            // The pair lives on this stack frame and the worker's callback uses it, so the frame
            // must last until the join. The callback is set before the start so that the first
            // reports are not lost.
            std::pair<std::vector<Report>*, UpdateExecutorTask*> context{&reports, task};
            update_executor_task_set_progress_callback(task, record_report, &context);
            update_executor_task_start(task);
            mavo_thread_join(task->thread);
            worker_result = mavo_thread_get_return_code(task->thread);
            // After a success the restart is still to come. Waiting here lets it end the run as
            // Reset, where returning at once could end it as Finished.
            if (worker_result == 0)
                mavo_delay_ms(60000);
            update_executor_task_free(task);
        });
    }

    // Runs of the same stage are folded into one entry: 5, 5, 6, 6, 7 gives 5, 6, 7. A stage
    // entered again later would appear a second time.
    std::vector<int> stages() const {
        std::vector<int> seen;
        for (const Report& r : reports)
            if (seen.empty() || seen.back() != r.stage)
                seen.push_back(r.stage);
        return seen;
    }

    std::vector<uint8_t> radio = pattern(4600, 4); // two data packets
    std::vector<uint8_t> firmware = pattern(5000, 5);
    std::vector<Report> reports;
    // Starts at 1, which is neither the 0 of a success nor the -1 of a failure.
    int32_t worker_result = 1;
};

TEST_F(CoprocessorStageTest, EachImageTriesFallingSpeedsUntilTheBootloaderFollows) {
    // The first two speeds of each image are out of reach and the third, 230400, works. The
    // firmware starts again at 921600, so the speed that worked for the radio stack is not carried
    // over.
    coprocessor().options.fastest_rate = 230400;
    stage_package(true, true);
    auto result = run_worker();
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;
    EXPECT_EQ(worker_result, 0);
    EXPECT_EQ(coprocessor().attempt_rates(),
              (std::vector<uint32_t>{921600, 460800, 230400, 921600, 460800, 230400}));
    ASSERT_NE(coprocessor().slot('B', '0'), nullptr);
    ASSERT_NE(coprocessor().slot('4', '1'), nullptr);
    EXPECT_EQ(coprocessor().slot('B', '0')->data, radio);
    EXPECT_EQ(coprocessor().slot('4', '1')->data, firmware);
    EXPECT_EQ(coprocessor().slot('4', '1')->rate, 230400u);
    // Each stage appears once although each image took three attempts: the failed ones end before
    // the install stage, so there is no 5, 6, 5.
    EXPECT_EQ(stages(), (std::vector<int>{1, 5, 6, 7, 8, 12}));
    EXPECT_NE(log.find("Starting 917 NWP update from: /ext/update/f1/nwp.rps"), std::string::npos);
    // Attempt n carries ratio n - 1, so attempt 2 has ratio 1 and runs at 460800.
    EXPECT_NE(log.find("Attempt 2/3 for 917 NWP update (baud_throttle_ratio: 1)"), std::string::npos);
    EXPECT_NE(log.find("Attempt 3/3 for 917 FW update (baud_throttle_ratio: 2)"), std::string::npos);
    EXPECT_NE(log.find("917 NWP update attempt 2 failed"), std::string::npos);
    EXPECT_NE(log.find("917 FW flashed"), std::string::npos);
    // The write stage counts the upload up; the install stage starts at 0 and ends at 100.
    int last_write = -1, first_install = -1, last_install = -1;
    // The last value seen wins, except for first_install, where -1 marks that none has been taken
    // yet.
    for (const Report& r : reports) {
        if (r.stage == UpdateExecutorTaskStage917RadioWrite)
            last_write = r.stage_progress;
        if (r.stage == UpdateExecutorTaskStage917RadioInstall) {
            if (first_install < 0)
                first_install = r.stage_progress;
            last_install = r.stage_progress;
        }
    }
    // Upload progress is the position over the size plus one: 4600 of 4601 bytes gives 99, so the
    // write stage never shows 100.
    EXPECT_EQ(last_write, 99);
    EXPECT_EQ(first_install, 0);
    EXPECT_EQ(last_install, 100);
}

// With 115200 as the limit even the slowest attempt, 230400, fails, so the error belongs to the
// write stage, 7. With the install refused the upload itself goes through, and the error names the
// install stage, 6.
TEST_F(CoprocessorStageTest, FailuresNameTheStageThatFailed) {
    struct Case {
        const char* name;
        bool radio;
        uint32_t fastest_rate;
        bool install_succeeds;
        const char* status;
        const char* line;
    } cases[] = {
        {"no rate reached", false, 115200, true, "917 FW write error\n#[7-0]",
         "917 FW update failed after all retries"},
        {"install refused", true, 921600, false, "NWP install error\n#[6-0]",
         "917 NWP update failed after all retries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coprocessor().options = {};
        // Resetting the options also drops the short install time set by the fixture's
        // constructor, so it is put back.
        coprocessor().options.install_time = kInstallTime;
        coprocessor().options.fastest_rate = c.fastest_rate;
        coprocessor().options.install_succeeds = c.install_succeeds;
        stage_package(c.radio, !c.radio);
        reports.clear();
        auto result = run_worker();
        // A failed update returns without a restart, so the run ends as Finished and not as Reset.
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
        EXPECT_EQ(worker_result, -1);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().status, c.status);
        EXPECT_NE(log.find(c.line), std::string::npos);
        EXPECT_EQ(coprocessor().mode(), vdev::Coprocessor::Mode::Firmware);
    }
}

TEST_F(CoprocessorStageTest, MissingImageIsNotRetried) {
    stage_package(false, true);
    // The manifest stage refuses a package without the file, so the stage runs here on its own, after the
    // file went away.
    run_on_worker([&] {
        UpdateExecutorTask* task = update_executor_task_alloc();
        // The manifest is loaded while the image still exists; removing the file first would make
        // the validation fail.
        ASSERT_EQ(update_config_load(task->config, "/ext/update/f1/update.json"), UpdateConfigValidationOK);
        storage_common_remove(task->storage, "/ext/update/f1/m4.rps");
        EXPECT_FALSE(update_task_write_917(task, false));
        EXPECT_EQ(update_executor_task_get_state(task)->stage, UpdateExecutorTaskStage917Write);
        update_executor_task_free(task);
    });
    // A missing file ends the stage after one attempt, and the co-processor is never reset into
    // its bootloader.
    EXPECT_EQ(count("Attempt "), 1u);
    EXPECT_EQ(coprocessor().boots_into_bootloader(), 0u);
}

} // namespace

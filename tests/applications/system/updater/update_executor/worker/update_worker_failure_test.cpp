// Runs that fail: the error text names the check and the stage, the worker returns -1, nothing restarts and
// the session file stays.
#include <gtest/gtest.h>

#include "platform/stm32u5/flash/flash_controller.h"
#include "tests/applications/system/updater/update_executor/worker/update_worker_fixture.h"
#include "tools/vantrel_pack/compressed_forms.h"

namespace {

using updater_test::dfu_file;
using updater_test::Package;
using updater_test::pattern;
using updater_test::Stages;
using updater_test::tar_file;
using updater_test::UpdateWorkerTest;
using vstm32::RunEnd;

// Start of the internal flash in the memory map of the STM32U5. A DFU element placed here begins
// at page 0.
constexpr uint32_t kFlashBase = 0x08000000;

// Needed ahead of its definition: FailureCase names the class in its function type, while the
// class itself derives from an interface over FailureCase.
class WorkerFailureTest;

// One way to make a run fail. prepare gets the default package by reference and can change it
// before staging it. status is the complete text with its suffix, where #[2-98] means stage 2 at
// 98 percent of that stage. stages is the expected order with adjacent repeats merged.
struct FailureCase {
    const char* name;
    std::function<void(WorkerFailureTest&, Package&)> prepare; // stages the package, or not
    const char* status;
    Stages stages;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the worker fixture with the parameter interface. The using declarations make protected
// members of the base public, because the prepare functions are lambdas outside the class and
// could not call them otherwise.
class WorkerFailureTest : public UpdateWorkerTest, public testing::WithParamInterface<FailureCase> {
  public:
    // Lets a case reach the board and card before the run.
    using UpdateWorkerTest::board;
    using UpdateWorkerTest::put;
    using UpdateWorkerTest::remove;
    using UpdateWorkerTest::stage_package;
};

// Stages the whole package, then takes one of its files away again.
void stage_then_remove(WorkerFailureTest& test, const Package& package, const std::string& name) {
    // The order matters: the manifest has to be written while the package is complete, so that it
    // still names the file that is then missing. Leaving the part out of the package would drop it
    // from the manifest and cause no error.
    test.stage_package(package);
    test.remove(package.folder + "/" + name);
}

TEST_P(WorkerFailureTest, ReportsTheErrorOnceAndLeavesTheDeviceAsItIs) {
    const FailureCase& c = GetParam();
    Package package;
    package.dfu = dfu_file({{kFlashBase, pattern(3 * 8192, 5)}});
    package.resources = tar_file({{"r.txt", "r"}});
    // The package at this point has a DFU image of three flash pages and an archive with one file.
    // A case that does not call stage_package leaves the card without manifest and pointer file.
    c.prepare(*this, package);
    put("/ext/.update_session.json", "{}");

    auto result = run_worker();
    // A successful run would end with a reset, so Finished already shows that the worker returned
    // and the device was not restarted.
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    // run_worker presets the result to 1, so -1 can only come from the worker thread's return
    // code.
    EXPECT_EQ(worker_result, -1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().stage, UpdateExecutorTaskStageError);
    EXPECT_EQ(reports.back().status, c.status) << log;
    EXPECT_EQ(stages(), c.stages);
    // The session file is removed by a successful run only; after a failure it has to be on the
    // card still.
    EXPECT_TRUE(get("/ext/.update_session.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, WorkerFailureTest,
    testing::Values(
        FailureCase{"NoPointerFile", [](WorkerFailureTest&, Package&) {}, "Manifest pointer error\n#[1-15]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageError}},
        FailureCase{
            "PointerToNothing",
            [](WorkerFailureTest& t, Package&) { t.put("/ext/.sys_update.txt", "/ext/nothing/update.json"); },
            "Manifest load error\n#[1-25]",
            Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageError}},
        FailureCase{"StageCrcMismatch",
                    [](WorkerFailureTest& t, Package& p) {
                        // This value goes into the manifest in place of the CRC computed from the
                        // stage file, so the two disagree. The failure at 25 lies in the manifest
                        // stage's range from 20 to 34, which reads as a load error.
                        p.stage_crc = 1;
                        t.stage_package(p);
                    },
                    "Manifest load error\n#[1-25]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageError}},
        FailureCase{"DfuFileMissing",
                    [](WorkerFailureTest& t, Package& p) { stage_then_remove(t, p, p.dfu_name); },
                    "No DFU file\n#[1-55]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageError}},
        FailureCase{"ResourcesMissing",
                    [](WorkerFailureTest& t, Package& p) { stage_then_remove(t, p, p.resources_name); },
                    "No Resources file\n#[1-90]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageError}},
        // The co-processor's bootloader would report an empty image installed; refused before any flash.
        FailureCase{"RadioStackEmpty",
                    [](WorkerFailureTest& t, Package& p) {
                        // An empty vector is not the same as an unset optional: the manifest names
                        // the image, and its file exists with a length of zero.
                        p.radio_stack = std::vector<uint8_t>{};
                        // The other image has content, so its own check at 65 passes and the run
                        // gets as far as the radio stack's check at 75.
                        p.firmware_917 = pattern(100, 2);
                        t.stage_package(p);
                    },
                    "No NWP FW file\n#[1-75]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageError}},
        FailureCase{"CoprocessorFirmwareEmpty",
                    [](WorkerFailureTest& t, Package& p) {
                        p.radio_stack = pattern(100, 1);
                        // The mirror of the case above. This image is checked first, at 65, so the
                        // run ends before the radio stack is looked at.
                        p.firmware_917 = std::vector<uint8_t>{};
                        t.stage_package(p);
                    },
                    "No 917 FW file\n#[1-65]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageError}},
        FailureCase{"DfuForAnotherDevice",
                    [](WorkerFailureTest& t, Package& p) {
                        // The same image data as the default, built with a different second
                        // argument. Validation refuses it at 98, where the text is the CRC
                        // message, and the flash stages are not reached.
                        p.dfu = dfu_file({{kFlashBase, pattern(3 * 8192, 5)}}, 0x0100);
                        t.stage_package(p);
                    },
                    "DFU file CRC mismatch\n#[2-98]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                           UpdateExecutorTaskStageError}},
        FailureCase{"DfuCorrupted",
                    [](WorkerFailureTest& t, Package& p) {
                        // Flips one bit of the finished file, after its checksum was made. It has
                        // to happen before stage_package, which writes these bytes to the card.
                        p.dfu[100] ^= 0x01;
                        t.stage_package(p);
                    },
                    "DFU file CRC mismatch\n#[2-98]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                           UpdateExecutorTaskStageError}},
        FailureCase{"FlashLosesAWrite",
                    [](WorkerFailureTest& t, Package& p) {
                        // The flash drops a write without the write stage noticing, so it takes
                        // the compare stage to find the difference. The fault is set before the
                        // run starts.
                        t.board.flash().lose_writes(1);
                        t.stage_package(p);
                    },
                    "Flash compare error\n#[4-33]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                           UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
                           UpdateExecutorTaskStageError}},
        FailureCase{"GzipResources",
                    [](WorkerFailureTest& t, Package& p) {
                        // The worker expects a plain tar file. The archive is refused at progress
                        // 0, and the expected stages hold no cleanup stage, so old resources would
                        // not have been touched.
                        p.resources = vpack::gzip_compress(p.resources);
                        t.stage_package(p);
                    },
                    "SD unpack error\n#[11-0]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                           UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
                           UpdateExecutorTaskStageResourcesFileUnpack, UpdateExecutorTaskStageError}},
        FailureCase{"ResourceNameLeavingExt",
                    [](WorkerFailureTest& t, Package& p) {
                        // The bad name comes second, after a valid entry, so a check made only
                        // while unpacking would notice it too late.
                        p.resources = tar_file({{"r.txt", "r"}, {"../evil.txt", "e"}});
                        t.stage_package(p);
                        // Old resources, which a refused archive must leave in place.
                        t.put("/ext/Manifest",
                              "V:0\nT:1700000000\nF:00112233445566778899aabbccddeeff:3:old.txt\n");
                        // The old manifest lists this file, so a cleanup would have work to do and
                        // would show up as a stage. Its absence from the list below is what this
                        // case checks.
                        t.put("/ext/old.txt", "old");
                    },
                    "SD unpack error\n#[11-0]",
                    Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                           UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
                           UpdateExecutorTaskStageResourcesFileUnpack, UpdateExecutorTaskStageError}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateWorkerTest, AnArchiveWithARefusedNameLeavesTheOldResourcesAndSaysWhy) {
    Package package;
    package.dfu = dfu_file({{kFlashBase, pattern(3 * 8192, 5)}});
    package.resources = tar_file({{"r.txt", "r"}, {"/abs.txt", "e"}});
    // The refused entry again follows a valid one. No session file is put on the card, and the run
    // still goes on to the resources.
    stage_package(package);
    put("/ext/Manifest", "V:0\nT:1700000000\nF:00112233445566778899aabbccddeeff:3:old.txt\n");
    put("/ext/old.txt", "old");
    auto result = run_worker();
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_EQ(worker_result, -1);
    // The status text on the device says only that unpacking failed; the entry and the reason are
    // found in the log alone.
    EXPECT_NE(log.find("Refusing entry \"/abs.txt\": absolute name"), std::string::npos) << log;
    EXPECT_EQ(get_text("/ext/old.txt"), "old");
    // r.txt is valid and comes first in the archive, yet it must not appear: the names are checked
    // before anything is unpacked.
    EXPECT_FALSE(get("/ext/r.txt"));
}

} // namespace

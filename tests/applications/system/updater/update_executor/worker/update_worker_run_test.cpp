// Runs that succeed: the firmware in flash, the old resources gone and the new ones unpacked, the session
// file removed and the device restarted.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/applications/system/updater/update_executor/worker/update_worker_fixture.h"

namespace {

using updater_test::dfu_file;
using updater_test::Package;
using updater_test::pattern;
using updater_test::Stages;
using updater_test::tar_file;
using updater_test::UpdateWorkerTest;
using vstm32::RunEnd;

constexpr uint32_t kFlashBase = 0x08000000;
// Size of a flash page on this device, the unit in which the worker erases, programs and compares.
constexpr uint32_t kPage = 8192;

// Lists two folders and three files, counts on which the expected cleanup progress depends. The
// number before each file's path is its size, matching the three-byte contents written in SetUp.
const std::string kOldManifest = "V:0\nT:1700000000\nD:fonts\nD:fonts/old\n"
                                 "F:00112233445566778899aabbccddeeff:3:fonts/old/a.font\n"
                                 "F:00112233445566778899aabbccddeeff:3:fonts/b.font\n"
                                 "F:00112233445566778899aabbccddeeff:3:top.txt\n";

// A card on which an update has everything to do: firmware in two separate elements, old resources
// to remove and new ones that partly reuse the same folder.
class FullRunTest : public UpdateWorkerTest {
  protected:
    void SetUp() override {
        UpdateWorkerTest::SetUp();
        package.dfu = dfu_file({{kFlashBase, first}, {kFlashBase + 5 * kPage, second}});
        package.resources = tar_file(
            {{"fonts/", ""}, {"fonts/new.font", "new font"}, {"Manifest", "V:1\n"}, {"c.txt", "cc"}});
        stage_package(package);
        put("/ext/Manifest", kOldManifest);
        put("/ext/fonts/old/a.font", "aaa");
        put("/ext/fonts/b.font", "bbb");
        put("/ext/top.txt", "ttt");
        // Turns off only the co-processor firmware, for which this package has no image. Firmware
        // and resources, not mentioned here, are still installed.
        put("/ext/.update_session.json", R"({"do_update_917_firmware": false})");
    }

    // The flash array starts at index 0, so the base is subtracted: 0x0800A000 becomes offset
    // 0xA000. An address below the base would wrap around.
    bool flash_holds(uint32_t address, const std::vector<uint8_t>& data) {
        return std::memcmp(board.machine().flash() + (address - kFlashBase), data.data(), data.size()) == 0;
    }

    // 16484 bytes, which gives pages 0, 1 and 100 bytes of page 2. The second element starts at
    // page 5 and leaves a gap between them.
    std::vector<uint8_t> first = pattern(2 * kPage + 100, 7); // three pages, the last one partly
    std::vector<uint8_t> second = pattern(kPage, 8);
    Package package;
};

TEST_F(FullRunTest, InstallsFirmwareAndResourcesThenRemovesTheSessionFileAndRestarts) {
    auto result = run_worker();
    // Success ends in a restart, so the run is cut off by the reset and does not return from the
    // worker normally.
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;

    EXPECT_EQ(stages(),
              (Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                      UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
                      UpdateExecutorTaskStageResourcesFileCleanup, UpdateExecutorTaskStageResourcesDirCleanup,
                      UpdateExecutorTaskStageResourcesFileUnpack, UpdateExecutorTaskStageCompleted}));
    EXPECT_EQ(reports.back().status, "Restarting...");
    // Completion keeps the percentage of the last unpacking report: (28 + 35 + p * 73 / 100) * 100 / 136.
    int last_unpack = progress_of(UpdateExecutorTaskStageResourcesFileUnpack).back();
    // If the last unpacking report were at 50, this would be (63 + 36) * 100 / 136 = 72.
    EXPECT_EQ(reports.back().overall, (63 + last_unpack * 73 / 100) * 100 / 136);
    EXPECT_TRUE(flash_holds(kFlashBase, first));
    EXPECT_TRUE(flash_holds(kFlashBase + 5 * kPage, second));
    // Every page an element covers is erased before it is written: the rest of a partial page is erased.
    EXPECT_EQ(board.machine().flash()[2 * kPage + 100], 0xFF);
    // Page 2 starts at 2 * 8192 = 0x4000 from the base, and only the 100 bytes left of the first
    // element go into it.
    EXPECT_NE(log.find("Programming flash page 2 at address 0x08004000 with update block of length 100"),
              std::string::npos);
    EXPECT_NE(log.find("Comparing flash page 5 at address 0x0800A000 with update block of length 8192"),
              std::string::npos);
    EXPECT_NE(log.find("DFU targets: 1"), std::string::npos);

    EXPECT_FALSE(get("/ext/fonts/old/a.font"));
    EXPECT_FALSE(get("/ext/fonts/b.font"));
    EXPECT_FALSE(get("/ext/top.txt"));
    EXPECT_FALSE(get("/ext/fonts/old"));
    EXPECT_EQ(get_text("/ext/fonts/new.font"), "new font");
    EXPECT_EQ(get_text("/ext/c.txt"), "cc");
    // The old manifest had the same path, so this content shows that the archive's own copy
    // replaced it.
    EXPECT_EQ(get_text("/ext/Manifest"), "V:1\n");
    EXPECT_FALSE(get("/ext/.update_session.json"));
    // The package and its pointer stay.
    EXPECT_TRUE(get("/ext/.sys_update.txt"));
    EXPECT_TRUE(get(package.folder + "/firmware.dfu"));
}

TEST_F(FullRunTest, EachStageStartsAtZeroAndReportsItsOwnProgress) {
    auto result = run_worker();
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail;
    // Progress in the flash stages starts again for each element: three pages, then one.
    EXPECT_EQ(progress_of(UpdateExecutorTaskStageFlashWrite), (std::vector<int>{0, 0, 49, 99, 100, 0, 100}));
    for (UpdateExecutorTaskStage stage :
         Stages{UpdateExecutorTaskStageValidateDFUImage, UpdateExecutorTaskStageFlashWrite,
                UpdateExecutorTaskStageFlashValidate, UpdateExecutorTaskStageResourcesFileCleanup,
                UpdateExecutorTaskStageResourcesDirCleanup, UpdateExecutorTaskStageResourcesFileUnpack})
        EXPECT_EQ(progress_of(stage).front(), 0) << "stage " << stage;
    // Three files: 0, 25 and 50 before the removals; two folders, walked backwards: 0, 33.
    EXPECT_EQ(progress_of(UpdateExecutorTaskStageResourcesFileCleanup), (std::vector<int>{0, 0, 25, 50}));
    EXPECT_EQ(progress_of(UpdateExecutorTaskStageResourcesDirCleanup), (std::vector<int>{0, 0, 33}));
    // A folder can only be removed once it is empty, so the inner one goes first. The \r keeps the
    // second search from matching the longer path.
    EXPECT_LT(log.find("Removing folder /ext/fonts/old"), log.find("Removing folder /ext/fonts\r"));
    // The unpacking reports the archive's read position, below 100.
    EXPECT_LT(progress_of(UpdateExecutorTaskStageResourcesFileUnpack).back(), 100);
}

TEST_F(FullRunTest, ASecondRunInstallsAgain) {
    ASSERT_EQ(run_worker().end, RunEnd::Reset) << log;
    // The flash changed meanwhile; the second run writes it again and finds no old resources to remove.
    std::memset(board.machine().flash(), 0, kPage);
    // This is the manifest the first run unpacked. Without it the worker has no list of files to
    // remove, so both cleanup stages are missing from the expected order.
    remove("/ext/Manifest");
    // run_worker clears the reports first, so the stages checked below belong to this run alone.
    auto second_run = run_worker();
    ASSERT_EQ(second_run.end, RunEnd::Reset) << second_run.detail << "\n" << log;
    EXPECT_TRUE(flash_holds(kFlashBase, first));
    EXPECT_NE(log.find("No existing manifest"), std::string::npos);
    EXPECT_EQ(stages(),
              (Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                      UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
                      UpdateExecutorTaskStageResourcesFileUnpack, UpdateExecutorTaskStageCompleted}));
    EXPECT_EQ(get_text("/ext/fonts/new.font"), "new font");
}

TEST_F(UpdateWorkerTest, ASessionAllowingNothingRunsOnlyTheManifestStageAtOnePercent) {
    Package package;
    package.dfu = dfu_file({{kFlashBase, pattern(100, 1)}});
    package.resources = tar_file({{"x.txt", "x"}});
    stage_package(package);
    // The package offers firmware and resources, but the session refuses each group. The run still
    // counts as a success and restarts, with the overall value held at 1 as for a task with only
    // the prepare group.
    put("/ext/.update_session.json", R"({"do_update_u5_firmware": false, "do_update_917_firmware": false,
        "do_update_917_radio_stack": false, "do_update_resources": false})");
    auto result = run_worker();
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;
    EXPECT_EQ(stages(), (Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageCompleted}));
    for (const auto& report : reports)
        EXPECT_EQ(report.overall, 1) << report.status;
    EXPECT_FALSE(get("/ext/x.txt"));
}

TEST_F(UpdateWorkerTest, AnElementOutsideTheFlashIsSkippedInBothPasses) {
    Package package;
    std::vector<uint8_t> inside = pattern(kPage, 3);
    // The one-time-programmable area, and an element of the whole flash, which ends at the free end address.
    package.dfu = dfu_file({{kFlashBase + kPage, inside}, {0x0BFA0000, pattern(512, 4)}});
    stage_package(package);
    auto result = run_worker();
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;
    // The valid element lies at page 1, so its data is expected one page into the flash array. The
    // element that was skipped must not keep it from being written.
    EXPECT_EQ(std::memcmp(board.machine().flash() + kPage, inside.data(), kPage), 0);
    // Both flash stages appear and the run completes, so the skipped element is an error in
    // neither. The package has no archive, hence no resource stages.
    EXPECT_EQ(stages(), (Stages{UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
                                UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
                                UpdateExecutorTaskStageCompleted}));
}

} // namespace

// The stage model on a task of the test's own: status texts, stage progress, the overall percentage and the
// error texts, without storage or a thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "tests/lib/runtime/thread/thread_test_support.h"

namespace {

struct Report {
    std::string status;
    int stage;
    int overall;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) {
    *os << "{\"" << r.status << "\", stage " << r.stage << ", " << r.overall << "%}";
}

void record(const char* status, UpdateExecutorTaskStage stage, uint8_t progress, void* context) {
    static_cast<std::vector<Report>*>(context)->push_back({status, stage, progress});
}

constexpr uint8_t kAllGroups = UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupFirmware |
                               UpdateExecutorTaskStageGroup917Radio | UpdateExecutorTaskStageGroup917 |
                               UpdateExecutorTaskStageGroupResources;

// Runs body with a task whose groups are selected as given, recording every report.
void with_task(uint8_t groups, const std::function<void(UpdateExecutorTask*, std::vector<Report>&)>& body) {
    thread_test::run_on_runtime([&] {
        UpdateExecutorTask task{};
        task.state.status = mavo_string_alloc();
        task.state.groups = static_cast<UpdateExecutorTaskStageGroup>(groups);
        task.state.total_progress_points =
            update_task_total_progress_points(static_cast<UpdateExecutorTaskStageGroup>(groups));
        std::vector<Report> reports;
        update_executor_task_set_progress_callback(&task, record, &reports);
        body(&task, reports);
        mavo_string_free(task.state.status);
    });
}

TEST(UpdateTaskProgressTest, AFullRunWeighs410PointsAndStageThreeAtHalfIsFourPercent) {
    with_task(kAllGroups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        EXPECT_EQ(task->state.total_progress_points, 410u);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 50);
        EXPECT_EQ(task->state.completed_stages_points, 13u);
        EXPECT_EQ(reports.back(), (Report{"Writing flash", 3, 4}));
        // New progress within the stage keeps stage and status.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
        EXPECT_EQ(reports.back(), (Report{"Writing flash", 3, 5})); // (13 + 8) * 100 / 410
        EXPECT_EQ(task->state.stage_progress, 100);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 100);
        EXPECT_EQ(reports.back(), (Report{"Extracting resources", 11, 100}));
    });
}

TEST(UpdateTaskProgressTest, OnlyTheSelectedStagesCountBeforeTheCurrentOne) {
    // Firmware and resources: 28 + 108 points; at the unpacking stage 28 + 21 + 14 are done.
    uint8_t groups = UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupFirmware |
                     UpdateExecutorTaskStageGroupResources;
    with_task(groups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        EXPECT_EQ(task->state.total_progress_points, 136u);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 50);
        EXPECT_EQ(task->state.completed_stages_points, 63u);
        EXPECT_EQ(reports.back().overall, (63 + 36) * 100 / 136);
    });
}

TEST(UpdateTaskProgressTest, NothingSelectedKeepsTheOverallPercentageAtOne) {
    with_task(UpdateExecutorTaskStageGroupPrepare,
              [](UpdateExecutorTask* task, std::vector<Report>& reports) {
                  update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
                  update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
                  update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);
                  EXPECT_EQ(reports, (std::vector<Report>{{"Loading update manifest", 1, 1},
                                                          {"Loading update manifest", 1, 1},
                                                          {"Restarting...", 12, 1}}));
              });
}

TEST(UpdateTaskProgressTest, CompletionAndErrorKeepTheOverallPercentage) {
    with_task(kAllGroups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStage917Write, 40);
        int overall = reports.back().overall;
        EXPECT_EQ(overall, (13 + 8 + 7 + 149 + 52 + 21) * 100 / 410);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        EXPECT_EQ(reports.back(), (Report{"917 FW write error\n#[7-40]", 13, overall}));
        // The error stage keeps the failed stage's progress.
        EXPECT_EQ(task->state.stage_progress, 40);
    });
}

TEST(UpdateTaskProgressTest, ASecondErrorChangesNothingAndCallsNobody) {
    with_task(kAllGroups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 15);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        ASSERT_EQ(reports.size(), 2u);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        EXPECT_EQ(reports.size(), 2u);
        EXPECT_STREQ(mavo_string_get_cstr(task->state.status), "Manifest pointer error\n#[1-15]");
    });
}

struct ErrorCase {
    int stage;
    int progress;
    const char* text;
};

// Every row of the table at both ends of its range, and the gaps between them.
const ErrorCase kErrorCases[] = {
    {1, 0, "HW version mismatch"},
    {1, 9, "HW version mismatch"},
    {1, 10, "Manifest pointer error"},
    {1, 19, "Manifest pointer error"},
    {1, 20, "Manifest load error"},
    {1, 34, "Manifest load error"},
    {1, 35, "Invalid manifest"},
    {1, 44, "Invalid manifest"},
    {1, 45, "Unknown error"},
    {1, 54, "Unknown error"},
    {1, 55, "No DFU file"},
    {1, 64, "No DFU file"},
    {1, 65, "No 917 FW file"},
    {1, 74, "No 917 FW file"},
    {1, 75, "No NWP FW file"},
    {1, 84, "No NWP FW file"},
    {1, 85, "No Resources file"},
    {1, 100, "No Resources file"},
    {2, 0, "Failed to open DFU file"},
    {2, 1, "DFU file read error"},
    {2, 97, "DFU file read error"},
    {2, 98, "DFU file CRC mismatch"},
    {2, 100, "DFU file CRC mismatch"},
    {3, 0, "Flash write error"},
    {3, 100, "Flash write error"},
    {4, 0, "Flash compare error"},
    {4, 100, "Flash compare error"},
    {5, 0, "NWP write error"},
    {5, 100, "NWP write error"},
    {6, 0, "NWP install error"},
    {6, 100, "NWP install error"},
    {7, 0, "917 FW write error"},
    {7, 100, "917 FW write error"},
    {8, 0, "917 FW install error"},
    {8, 100, "917 FW install error"},
    {9, 0, "SD cleanup error"},
    {9, 100, "SD cleanup error"},
    {10, 0, "SD rmdir error"},
    {10, 100, "SD rmdir error"},
    {11, 0, "SD unpack error"},
    {11, 100, "SD unpack error"},
    {12, 100, "Unknown error"},
    {1, 101, "Unknown error"},
};

TEST(UpdateTaskProgressTest, TheErrorTextNamesTheFailedCheckWithStageAndStageProgress) {
    with_task(kAllGroups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        for (const ErrorCase& c : kErrorCases) {
            task->state.stage = static_cast<UpdateExecutorTaskStage>(c.stage);
            task->state.stage_progress = static_cast<uint8_t>(c.progress);
            update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
            std::string expected = std::string(c.text) + "\n#[" + std::to_string(c.stage) + "-" +
                                   std::to_string(c.progress) + "]";
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back().status, expected) << "stage " << c.stage << " at " << c.progress;
            EXPECT_EQ(reports.back().stage, 13);
            reports.clear();
        }
    });
}

TEST(UpdateTaskProgressTest, StageChangesAreLoggedAndProgressWithinAStageIsNot) {
    std::string log = thread_test::run_on_runtime([] {
        UpdateExecutorTask task{};
        task.state.status = mavo_string_alloc();
        update_executor_task_set_progress(&task, UpdateExecutorTaskStageReadManifest, 0);
        update_executor_task_set_progress(&task, UpdateExecutorTaskStageProgress, 55);
        update_executor_task_set_progress(&task, UpdateExecutorTaskStageError, 0);
        mavo_string_free(task.state.status);
    });
    EXPECT_NE(log.find("[UpdExecWorker] \x1b[0mStage 1, progress 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[UpdExecWorker] \x1b[0mStage 13, progress 0\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("progress 55"), std::string::npos) << log;
}

} // namespace

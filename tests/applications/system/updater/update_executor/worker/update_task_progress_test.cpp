// The stage model on a task of the test's own: status texts, stage progress, the overall percentage and the
// error texts, without storage or a thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "tests/lib/runtime/thread/thread_test_support.h"

namespace {

// One call of the progress callback. The defaulted comparison lets a test match a single report or
// a whole vector of them with EXPECT_EQ. overall is an int so that it prints as a number, where a
// uint8_t would print as a character.
struct Report {
    std::string status;
    UpdateExecutorTaskStage stage;
    int overall;
    bool operator==(const Report&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Report.
void PrintTo(const Report& r, std::ostream* os) {
    *os << "{\"" << r.status << "\", stage " << r.stage << ", " << r.overall << "%}";
}

// context is the vector given at registration. The status text is copied into a std::string, so a
// kept report does not change when the task later rewrites its own status.
void record(const char* status, UpdateExecutorTaskStage stage, uint8_t progress, void* context) {
    static_cast<std::vector<Report>*>(context)->push_back({status, stage, progress});
}

constexpr uint8_t kAllGroups = UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupFirmware |
                               UpdateExecutorTaskStageGroup917Radio | UpdateExecutorTaskStageGroup917 |
                               UpdateExecutorTaskStageGroupResources;

// Runs body with a task whose groups are selected as given, recording every report.
void with_task(uint8_t groups, const std::function<void(UpdateExecutorTask*, std::vector<Report>&)>& body) {
    // The task is built by hand here, not by update_executor_task_alloc, so the status string, the
    // groups and the point total have to be filled in before body sets any progress.
    thread_test::run_on_runtime([&] {
        UpdateExecutorTask task{};
        task.state.status = mavo_string_alloc();
        task.state.groups = static_cast<UpdateExecutorTaskStageGroup>(groups);
        // The total is the divisor of the overall percentage and has to come from the same groups
        // as the state, or the quotients expected below no longer hold: 410 points for kAllGroups,
        // 136 for firmware with resources.
        task.state.total_progress_points =
            update_task_total_progress_points(static_cast<UpdateExecutorTaskStageGroup>(groups));
        std::vector<Report> reports;
        // The callback gets the address of a local vector, so progress may only be set while this
        // lambda runs. body makes its calls and its checks before the status string is freed.
        update_executor_task_set_progress_callback(&task, record, &reports);
        body(&task, reports);
        mavo_string_free(task.state.status);
    });
}

TEST(UpdateTaskProgressTest, AFullRunWeighs410PointsAndStageThreeAtHalfIsFourPercent) {
    with_task(kAllGroups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        EXPECT_EQ(task->state.total_progress_points, 410u);
        // 13 points lie before flash writing and the stage itself weighs 8, so half of it gives 13
        // + 4 = 17 points, and 17 * 100 / 410 is 4 after integer division.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 50);
        EXPECT_EQ(task->state.completed_stages_points, 13u);
        EXPECT_EQ(reports.back(), (Report{"Writing flash", UpdateExecutorTaskStageFlashWrite, 4}));
        // New progress within the stage keeps stage and status.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
        EXPECT_EQ(reports.back(),
                  (Report{"Writing flash", UpdateExecutorTaskStageFlashWrite, 5})); // (13 + 8) * 100 / 410
        EXPECT_EQ(task->state.stage_progress, 100);
        // Unpacking is the last stage that carries points: at its end the sum reaches the total of
        // 410, which is why 100 percent shows before the completed stage is set.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 100);
        EXPECT_EQ(reports.back(),
                  (Report{"Extracting resources", UpdateExecutorTaskStageResourcesFileUnpack, 100}));
    });
}

TEST(UpdateTaskProgressTest, OnlyTheSelectedStagesCountBeforeTheCurrentOne) {
    // Firmware and resources: 28 + 108 points; at the unpacking stage 28 + 21 + 14 are done.
    uint8_t groups = UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupFirmware |
                     UpdateExecutorTaskStageGroupResources;
    with_task(groups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        EXPECT_EQ(task->state.total_progress_points, 136u);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 50);
        // The co-processor stages come earlier in the order but their groups are not selected, so
        // their 274 points (410 - 136) are missing from both this sum and the total.
        EXPECT_EQ(task->state.completed_stages_points, 63u);
        // The unpacking stage weighs 73 points, and half of that is cut down to 36. The result is
        // 99 * 100 / 136 = 72.
        EXPECT_EQ(reports.back().overall, (63 + 36) * 100 / 136);
    });
}

TEST(UpdateTaskProgressTest, NothingSelectedKeepsTheOverallPercentageAtOne) {
    with_task(UpdateExecutorTaskStageGroupPrepare, [](UpdateExecutorTask* task,
                                                      std::vector<Report>& reports) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
        // UpdateExecutorTaskStageProgress is only a request to update the current stage. The
        // report that follows carries the manifest stage and its text, and not even 100 percent of
        // that stage moves the overall value.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);
        EXPECT_EQ(reports,
                  (std::vector<Report>{{"Loading update manifest", UpdateExecutorTaskStageReadManifest, 1},
                                       {"Loading update manifest", UpdateExecutorTaskStageReadManifest, 1},
                                       {"Restarting...", UpdateExecutorTaskStageCompleted, 1}}));
    });
}

TEST(UpdateTaskProgressTest, CompletionAndErrorKeepTheOverallPercentage) {
    with_task(kAllGroups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStage917Write, 40);
        int overall = reports.back().overall;
        // The stages before this one add up to 229 points, and 40 percent of the current one adds
        // 21. That makes 250 * 100 / 410 = 60.
        EXPECT_EQ(overall, (13 + 8 + 7 + 149 + 52 + 21) * 100 / 410);
        // The 0 passed with the error stage is not stored. The number in the brackets of the text,
        // the overall percentage and the stage progress all come from the state before the call.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        EXPECT_EQ(reports.back(),
                  (Report{"917 FW write error\n#[7-40]", UpdateExecutorTaskStageError, overall}));
        // The error stage keeps the failed stage's progress.
        EXPECT_EQ(task->state.stage_progress, 40);
    });
}

TEST(UpdateTaskProgressTest, ASecondErrorChangesNothingAndCallsNobody) {
    with_task(kAllGroups, [](UpdateExecutorTask* task, std::vector<Report>& reports) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 15);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        // An ASSERT inside the lambda leaves only the lambda, so with_task still frees the status
        // string when this check fails.
        ASSERT_EQ(reports.size(), 2u);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        EXPECT_EQ(reports.size(), 2u);
        // The first error text has to survive: a second one built from the current state would
        // name the error stage in the brackets and hide the check that failed.
        EXPECT_STREQ(mavo_string_get_cstr(task->state.status), "Manifest pointer error\n#[1-15]");
    });
}

// One failure to provoke: the stage and stage progress the task is in when the error is set, and
// the text expected for them without the bracketed suffix. progress is an int so that it prints as
// a number, and its values must fit the uint8_t it is cast to.
struct ErrorCase {
    UpdateExecutorTaskStage stage;
    int progress;
    const char* text;
};

// Every row of the table at both ends of its range, and the gaps between them.
const ErrorCase kErrorCases[] = {
    {UpdateExecutorTaskStageReadManifest, 0, "HW version mismatch"},
    {UpdateExecutorTaskStageReadManifest, 9, "HW version mismatch"},
    {UpdateExecutorTaskStageReadManifest, 10, "Manifest pointer error"},
    {UpdateExecutorTaskStageReadManifest, 19, "Manifest pointer error"},
    {UpdateExecutorTaskStageReadManifest, 20, "Manifest load error"},
    {UpdateExecutorTaskStageReadManifest, 34, "Manifest load error"},
    {UpdateExecutorTaskStageReadManifest, 35, "Invalid manifest"},
    {UpdateExecutorTaskStageReadManifest, 44, "Invalid manifest"},
    {UpdateExecutorTaskStageReadManifest, 45, "Unknown error"},
    {UpdateExecutorTaskStageReadManifest, 54, "Unknown error"},
    {UpdateExecutorTaskStageReadManifest, 55, "No DFU file"},
    {UpdateExecutorTaskStageReadManifest, 64, "No DFU file"},
    {UpdateExecutorTaskStageReadManifest, 65, "No 917 FW file"},
    {UpdateExecutorTaskStageReadManifest, 74, "No 917 FW file"},
    {UpdateExecutorTaskStageReadManifest, 75, "No NWP FW file"},
    {UpdateExecutorTaskStageReadManifest, 84, "No NWP FW file"},
    {UpdateExecutorTaskStageReadManifest, 85, "No Resources file"},
    {UpdateExecutorTaskStageReadManifest, 100, "No Resources file"},
    {UpdateExecutorTaskStageValidateDFUImage, 0, "Failed to open DFU file"},
    {UpdateExecutorTaskStageValidateDFUImage, 1, "DFU file read error"},
    {UpdateExecutorTaskStageValidateDFUImage, 97, "DFU file read error"},
    {UpdateExecutorTaskStageValidateDFUImage, 98, "DFU file CRC mismatch"},
    {UpdateExecutorTaskStageValidateDFUImage, 100, "DFU file CRC mismatch"},
    {UpdateExecutorTaskStageFlashWrite, 0, "Flash write error"},
    {UpdateExecutorTaskStageFlashWrite, 100, "Flash write error"},
    {UpdateExecutorTaskStageFlashValidate, 0, "Flash compare error"},
    {UpdateExecutorTaskStageFlashValidate, 100, "Flash compare error"},
    {UpdateExecutorTaskStage917RadioWrite, 0, "NWP write error"},
    {UpdateExecutorTaskStage917RadioWrite, 100, "NWP write error"},
    {UpdateExecutorTaskStage917RadioInstall, 0, "NWP install error"},
    {UpdateExecutorTaskStage917RadioInstall, 100, "NWP install error"},
    {UpdateExecutorTaskStage917Write, 0, "917 FW write error"},
    {UpdateExecutorTaskStage917Write, 100, "917 FW write error"},
    {UpdateExecutorTaskStage917Install, 0, "917 FW install error"},
    {UpdateExecutorTaskStage917Install, 100, "917 FW install error"},
    {UpdateExecutorTaskStageResourcesFileCleanup, 0, "SD cleanup error"},
    {UpdateExecutorTaskStageResourcesFileCleanup, 100, "SD cleanup error"},
    {UpdateExecutorTaskStageResourcesDirCleanup, 0, "SD rmdir error"},
    {UpdateExecutorTaskStageResourcesDirCleanup, 100, "SD rmdir error"},
    {UpdateExecutorTaskStageResourcesFileUnpack, 0, "SD unpack error"},
    {UpdateExecutorTaskStageResourcesFileUnpack, 100, "SD unpack error"},
    {UpdateExecutorTaskStageCompleted, 100, "Unknown error"},
    {UpdateExecutorTaskStageReadManifest, 101, "Unknown error"},
};

// Names the row by stage and progress in a failure message, the same pair that makes up the test's
// name.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << "stage " << c.stage << " at " << c.progress;
}

class UpdateTaskErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

// The number of the failed stage and its progress follow the check's text as the device shows them.
TEST_P(UpdateTaskErrorTextTest, NamesTheFailedCheckWithStageAndStageProgress) {
    const ErrorCase& c = GetParam();
    with_task(kAllGroups, [&c](UpdateExecutorTask* task, std::vector<Report>& reports) {
        // The state is written directly, so the error call is the only one that reports. It also
        // allows rows that no normal run would set, such as progress 101, which lies just past the
        // last range of the manifest stage.
        task->state.stage = c.stage;
        task->state.stage_progress = static_cast<uint8_t>(c.progress);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        std::string expected =
            std::string(c.text) + "\n#[" + std::to_string(c.stage) + "-" + std::to_string(c.progress) + "]";
        // Stops here when nothing was reported, because back() on an empty vector is undefined.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().status, expected);
        EXPECT_EQ(reports.back().stage, UpdateExecutorTaskStageError);
    });
}

INSTANTIATE_TEST_SUITE_P(Checks, UpdateTaskErrorTextTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a name
                             // and requires names to be unique, so two rows with the same stage
                             // and progress cannot both be in the table. A row for stage 1 at 0
                             // becomes stage_1_at_0.
                             return "stage_" + std::to_string(info.param.stage) + "_at_" +
                                    std::to_string(info.param.progress);
                         });

TEST(UpdateTaskProgressTest, StageChangesAreLoggedAndProgressWithinAStageIsNot) {
    std::string log = thread_test::run_on_runtime([] {
        // Groups, point total and callback stay zero in this task, so the calls below also have to
        // work without a listener and with a total of 0.
        UpdateExecutorTask task{};
        task.state.status = mavo_string_alloc();
        update_executor_task_set_progress(&task, UpdateExecutorTaskStageReadManifest, 0);
        update_executor_task_set_progress(&task, UpdateExecutorTaskStageProgress, 55);
        update_executor_task_set_progress(&task, UpdateExecutorTaskStageError, 0);
        mavo_string_free(task.state.status);
    });
    // The line end is part of the search text, so that progress 0 matches only the whole number
    // and not the start of a longer one.
    EXPECT_NE(log.find("[UpdExecWorker] \x1b[0mStage 1, progress 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[UpdExecWorker] \x1b[0mStage 13, progress 0\r\n"), std::string::npos) << log;
    // The value 55 is passed to no other call in this test, so finding it in the log would mean
    // that progress within a stage had been logged.
    EXPECT_EQ(log.find("progress 55"), std::string::npos) << log;
}

} // namespace

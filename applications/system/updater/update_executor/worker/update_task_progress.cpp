// Stage titles, weights and error texts, and the arithmetic that turns a stage's progress into the overall
// percentage.
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

// Keeps the task's status text, stage and percentages in step and hands them to the registered
// callback. The stage number indexes the title and weight tables, and the groups chosen by the
// manifest stage decide which weights count, so a run with fewer groups is still measured against
// its own total. A call either enters a stage or, with UpdateExecutorTaskStageProgress, moves the
// percentage of the current one. On an error, the stage and progress left by earlier calls select
// the text, so a step that can fail needs its progress mark set beforehand.
#define TAG UPDATE_EXECUTOR_WORKER_TAG

namespace {

const char* const UPDATE_TASK_STAGE_TITLES[UpdateExecutorTaskStageMAX] = {
    "...",
    "Loading update manifest",
    "Checking DFU file",
    "Writing flash",
    "Validating flash",
    "Writing 917 Radio FW",
    "Installing 917 Radio FW",
    "Writing 917 FW",
    "Installing 917 FW",
    "Cleaning up files",
    "Cleaning up folders",
    "Extracting resources",
    "Restarting...",
    "Error",
};

struct UpdateTaskStageGroupMap {
    UpdateExecutorTaskStageGroup group;
    uint8_t weight; // share of the whole run
};

// Indexed by the stage number, so the rows must keep the order of the titles above. A
// firmware-only run totals 13 + 8 + 7 = 28 points, a run with all four installing groups 410.
const UpdateTaskStageGroupMap UPDATE_TASK_STAGE_GROUPS[UpdateExecutorTaskStageMAX] = {
    {UpdateExecutorTaskStageGroupMisc, 0},       {UpdateExecutorTaskStageGroupPrepare, 0},
    {UpdateExecutorTaskStageGroupFirmware, 13},  {UpdateExecutorTaskStageGroupFirmware, 8},
    {UpdateExecutorTaskStageGroupFirmware, 7},   {UpdateExecutorTaskStageGroup917Radio, 149},
    {UpdateExecutorTaskStageGroup917Radio, 52},  {UpdateExecutorTaskStageGroup917, 54},
    {UpdateExecutorTaskStageGroup917, 19},       {UpdateExecutorTaskStageGroupResources, 21},
    {UpdateExecutorTaskStageGroupResources, 14}, {UpdateExecutorTaskStageGroupResources, 73},
    {UpdateExecutorTaskStageGroupMisc, 1},       {UpdateExecutorTaskStageGroupMisc, 1},
};

// Both ends of the progress range are inclusive.
struct UpdateTaskErrorDetail {
    UpdateExecutorTaskStage stage;
    uint8_t progress_min;
    uint8_t progress_max;
    const char* text;
};

// Looked up in this order. The ranges of stage 1 match the progress marks its checks set, so the progress at
// the failure names the check.
const UpdateTaskErrorDetail update_task_error_detail[] = {
    {UpdateExecutorTaskStageReadManifest, 0, 9, "HW version mismatch"},
    {UpdateExecutorTaskStageReadManifest, 10, 19, "Manifest pointer error"},
    {UpdateExecutorTaskStageReadManifest, 20, 34, "Manifest load error"},
    {UpdateExecutorTaskStageReadManifest, 35, 44, "Invalid manifest"},
    {UpdateExecutorTaskStageReadManifest, 55, 64, "No DFU file"},
    {UpdateExecutorTaskStageReadManifest, 65, 74, "No 917 FW file"},
    {UpdateExecutorTaskStageReadManifest, 75, 84, "No NWP FW file"},
    {UpdateExecutorTaskStageReadManifest, 85, 100, "No Resources file"},
    {UpdateExecutorTaskStage917Write, 0, 100, "917 FW write error"},
    {UpdateExecutorTaskStage917Install, 0, 100, "917 FW install error"},
    {UpdateExecutorTaskStage917RadioWrite, 0, 100, "NWP write error"},
    {UpdateExecutorTaskStage917RadioInstall, 0, 100, "NWP install error"},
    {UpdateExecutorTaskStageValidateDFUImage, 0, 0, "Failed to open DFU file"},
    {UpdateExecutorTaskStageValidateDFUImage, 1, 97, "DFU file read error"},
    {UpdateExecutorTaskStageValidateDFUImage, 98, 100, "DFU file CRC mismatch"},
    {UpdateExecutorTaskStageFlashWrite, 0, 100, "Flash write error"},
    {UpdateExecutorTaskStageFlashValidate, 0, 100, "Flash compare error"},
    {UpdateExecutorTaskStageResourcesFileCleanup, 0, 100, "SD cleanup error"},
    {UpdateExecutorTaskStageResourcesDirCleanup, 0, 100, "SD rmdir error"},
    {UpdateExecutorTaskStageResourcesFileUnpack, 0, 100, "SD unpack error"},
};
static_assert(sizeof(update_task_error_detail) / sizeof(update_task_error_detail[0]) == 20);

bool stage_is_selected(const UpdateExecutorTaskState* state, uint8_t stage) {
    return (state->groups & UPDATE_TASK_STAGE_GROUPS[stage].group) != 0;
}

// Sums the weights of the selected stages below the given one, which is not counted itself. With
// only the firmware group selected, stage 4 gives 13 + 8 = 21.
uint32_t points_before(const UpdateExecutorTaskState* state, UpdateExecutorTaskStage stage) {
    uint32_t points = 0;
    for (uint8_t i = 0; i < stage; i++) {
        if (stage_is_selected(state, i)) {
            points += UPDATE_TASK_STAGE_GROUPS[i].weight;
        }
    }
    return points;
}

// The first row covering both stage and progress wins. Manifest progress 45 to 54, like a stage
// without a row, gets the fallback text.
const char* update_task_error_text(UpdateExecutorTaskStage stage, uint8_t stage_progress) {
    for (const UpdateTaskErrorDetail& row : update_task_error_detail) {
        if (row.stage == stage && stage_progress >= row.progress_min && stage_progress <= row.progress_max) {
            return row.text;
        }
    }
    return "Unknown error";
}

} // namespace

uint32_t update_task_total_progress_points(UpdateExecutorTaskStageGroup groups) {
    UpdateExecutorTaskState state = {};
    state.groups = groups;
    // The stage count serves as the exclusive end, so the sum takes in the whole table.
    return points_before(&state, UpdateExecutorTaskStageMAX);
}

void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage,
                                       uint8_t progress) {
    mavo_check(task);
    mavo_check(stage < UpdateExecutorTaskStageMAX);
    UpdateExecutorTaskState* state = &task->state;

    if (stage == UpdateExecutorTaskStageProgress) {
        // The marker is not stored as a stage: the title and the current stage stay as they are,
        // and no line is logged.
        state->stage_progress = progress;
    } else {
        mavo_log_print_format(MavoLogLevelInfo, TAG, "Stage %d, progress %d", stage, progress);
        if (stage > UpdateExecutorTaskStageCompleted) {
            if (state->stage > UpdateExecutorTaskStageCompleted) {
                // One error per run: the first one names the stage that failed.
                return;
            }
            // Has to run before state->stage is overwritten below, since the text and both numbers
            // describe the stage that failed. A failure in stage 1 at progress 15 gives "Manifest
            // pointer error" and, on the next line, #[1-15].
            mavo_string_printf(state->status, "%s\n#[%d-%d]",
                               update_task_error_text(state->stage, state->stage_progress), state->stage,
                               state->stage_progress);
        } else {
            mavo_string_set_str(state->status, UPDATE_TASK_STAGE_TITLES[stage]);
        }
        state->stage = stage;
        if (stage < UpdateExecutorTaskStageCompleted) {
            state->completed_stages_points = points_before(state, stage);
        }
        // An error keeps the progress of the failed stage; the value passed along with it is not
        // stored.
        if (stage <= UpdateExecutorTaskStageCompleted) {
            state->stage_progress = progress;
        }
    }

    // The total is 0 while the manifest stage has not yet worked out the groups, and stays 0 if no
    // group with a weight is selected. This branch also keeps the division below from dividing by
    // zero.
    if (state->total_progress_points == 0) {
        state->overall_progress = 1;
    } else if (stage != UpdateExecutorTaskStageCompleted && stage != UpdateExecutorTaskStageError) {
        // The weight comes from state->stage because the argument may be the progress marker. With
        // firmware only, stage 4 at 50 gives 21 + 50 * 7 / 100 = 24 points, and 24 * 100 / 28 = 85
        // percent, both divisions rounding down.
        uint32_t points =
            state->completed_stages_points + progress * UPDATE_TASK_STAGE_GROUPS[state->stage].weight / 100u;
        uint32_t percent = points * 100u / state->total_progress_points;
        state->overall_progress = (uint8_t)(percent > 100u ? 100u : percent);
    }

    // Comes last, so the callback gets a stage, text and percentage that belong together.
    if (task->status_change_callback) {
        task->status_change_callback(mavo_string_get_cstr(state->status), state->stage,
                                     state->overall_progress, task->status_change_callback_context);
    }
}

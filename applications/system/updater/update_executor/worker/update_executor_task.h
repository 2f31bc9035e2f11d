#pragma once
// The update worker: one thread that installs the package the pointer file names, stage by stage, keeping a
// status text and an overall percentage and reporting every change to one progress callback. On success the
// thread's end removes the session file and restarts the device; on failure everything stays as it is.

#include <stdbool.h>
#include <stdint.h>

#include "lib/runtime/string/string.h"

#ifdef __cplusplus
extern "C" {
#endif

// The numbers are shown to the user in error texts.
typedef enum : uint8_t {
    UpdateExecutorTaskStageProgress = 0, // new progress within the current stage
    UpdateExecutorTaskStageReadManifest = 1,
    UpdateExecutorTaskStageValidateDFUImage = 2,
    UpdateExecutorTaskStageFlashWrite = 3,
    UpdateExecutorTaskStageFlashValidate = 4,
    UpdateExecutorTaskStage917RadioWrite = 5,
    UpdateExecutorTaskStage917RadioInstall = 6,
    UpdateExecutorTaskStage917Write = 7,
    UpdateExecutorTaskStage917Install = 8,
    UpdateExecutorTaskStageResourcesFileCleanup = 9,
    UpdateExecutorTaskStageResourcesDirCleanup = 10,
    UpdateExecutorTaskStageResourcesFileUnpack = 11,
    UpdateExecutorTaskStageCompleted = 12,
    UpdateExecutorTaskStageError = 13,
    UpdateExecutorTaskStageMAX = 14,
} UpdateExecutorTaskStage;

// Bit set.
typedef enum : uint8_t {
    UpdateExecutorTaskStageGroupMisc = 0,
    UpdateExecutorTaskStageGroupPrepare = 2,
    UpdateExecutorTaskStageGroupFirmware = 4,
    UpdateExecutorTaskStageGroup917Radio = 8,
    UpdateExecutorTaskStageGroup917 = 16,
    UpdateExecutorTaskStageGroupResources = 32,
} UpdateExecutorTaskStageGroup;

typedef struct {
    UpdateExecutorTaskStage stage;
    uint8_t overall_progress; // 0..100
    uint8_t stage_progress;
    MavoString* status;
    UpdateExecutorTaskStageGroup groups; // selected for this run
    uint32_t total_progress_points;      // weights of every stage of the selected groups
    uint32_t completed_stages_points;    // weights of the selected stages before the current one
} UpdateExecutorTaskState;

typedef struct UpdateExecutorTask UpdateExecutorTask;

// progress is the overall percentage. Runs on the worker thread and may block.
typedef void (*UpdateExecutorTaskProgressCallback)(const char* status, UpdateExecutorTaskStage stage,
                                                   uint8_t progress, void* context);

// Creates the thread "UpdateWorker" without starting it.
UpdateExecutorTask* update_executor_task_alloc(void);
// Waits for the thread first.
void update_executor_task_free(UpdateExecutorTask* task);
// Null clears it.
void update_executor_task_set_progress_callback(UpdateExecutorTask* task,
                                                UpdateExecutorTaskProgressCallback callback, void* context);
void update_executor_task_start(UpdateExecutorTask* task);
bool update_executor_task_is_running(UpdateExecutorTask* task);
const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task);
// The one way stage and progress change: stage 0 is new progress within the current stage, the error stage
// turns the status into the error text of the stage that failed.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage,
                                       uint8_t progress);

#ifdef __cplusplus
}
#endif

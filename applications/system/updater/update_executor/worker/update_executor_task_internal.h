#pragma once
// The worker's object and what its stages share: the manifest, the one file handle, the entry points the
// worker runs in order.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "applications/services/storage/storage.h"
#include "applications/system/updater/session/updater_session.h"
#include "applications/system/updater/update_executor/worker/update_executor_task.h"
#include "lib/runtime/thread/thread.h"
#include "lib/toolbox/update_lib/update_config.h"

#ifdef __cplusplus
extern "C" {
#endif

// The worker logs as "UpdExecWorker", the stages it runs as "UpdExecTask".
#define UPDATE_EXECUTOR_WORKER_TAG "UpdExecWorker"
#define UPDATE_EXECUTOR_TASK_TAG "UpdExecTask"

struct UpdateExecutorTask {
    UpdateExecutorTaskState state; // first
    UpdateConfig* config;
    UpdaterSessionConfig session_config;
    MavoThread* thread;
    Storage* storage;
    File* file; // shared by the stages
    UpdateExecutorTaskProgressCallback status_change_callback;
    void* status_change_callback_context;
};

// Closes the task's file if it is open, then opens filename for reading on it.
bool update_executor_task_open_file(UpdateExecutorTask* task, MavoString* filename);
void update_task_close_file(UpdateExecutorTask* task);
bool update_task_check_file_exists(UpdateExecutorTask* task, MavoString* filename);

// The manifest stage (stage 1); true when the run may go on.
bool update_executor_task_parse_manifest(UpdateExecutorTask* task);
// The groups the session allows and the manifest has files for.
UpdateExecutorTaskStageGroup update_task_get_task_groups(UpdateExecutorTask* task);

// Stage entry points, each true on success.
bool update_task_write_dfu(UpdateExecutorTask* task);                       // stages 2, 3, 4
bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image); // stages 5, 6 or 7, 8
bool update_task_handle_resources(UpdateExecutorTask* task);                // stages 9, 10, 11

// The firmware stages' pieces: stage progress for the task in context, the page tasks of the two walks, and
// the check that an element lies inside the flash.
void update_task_file_progress(uint8_t progress, void* context);
bool update_task_flash_program_page(uint8_t i_page, const uint8_t* update_block, uint16_t update_block_len);
bool update_task_compare_flash(uint8_t i_page, const uint8_t* update_block, uint16_t update_block_len);
bool check_address_boundaries(size_t address);

// The resources stages' pieces: removal of what the old resource manifest lists (failures are only logged),
// and the per-entry callback of the unpacking, which reports the archive's read progress.
void update_task_cleanup_resources(UpdateExecutorTask* task);
bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context);

int32_t update_executor_task_worker_general(void* context);
void update_task_worker_thread_cb(MavoThread* thread, MavoThreadState state, void* context);

// The sum of the weights of every stage of the groups.
uint32_t update_task_total_progress_points(UpdateExecutorTaskStageGroup groups);

#ifdef __cplusplus
}
#endif

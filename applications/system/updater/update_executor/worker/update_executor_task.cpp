// The worker object: its thread, the storage handle its stages share, the progress callback.
#include <stdlib.h>

#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"

// Creates and frees the update worker and gives its stages one shared file handle. The thread is
// made with the task as its context but runs only after update_executor_task_start, which leaves
// room to set the progress callback first. Stages open files through the shared handle, so at most
// one is open through it at a time.
#define WORKER_THREAD_NAME "UpdateWorker"
#define WORKER_THREAD_STACK_SIZE 5120u

UpdateExecutorTask* update_executor_task_alloc(void) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)malloc(sizeof(UpdateExecutorTask));
    task->state.status = mavo_string_alloc();
    task->config = update_config_alloc();
    task->storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    task->file = storage_file_alloc(task->storage);
    task->thread = mavo_thread_alloc_ex(WORKER_THREAD_NAME, WORKER_THREAD_STACK_SIZE,
                                        update_executor_task_worker_general, task);
    mavo_thread_set_state_callback(task->thread, update_task_worker_thread_cb);
    return task;
}

// The join comes first because the running thread still uses the file, the configuration and the
// status string. The file handle is freed before the storage record it was allocated from is
// closed.
void update_executor_task_free(UpdateExecutorTask* task) {
    mavo_check(task);
    mavo_thread_join(task->thread);
    mavo_thread_free(task->thread);
    storage_file_free(task->file);
    update_config_free(task->config);
    mavo_record_close(RECORD_STORAGE);
    mavo_string_free(task->state.status);
    free(task);
}

void update_executor_task_set_progress_callback(UpdateExecutorTask* task,
                                                UpdateExecutorTaskProgressCallback callback, void* context) {
    mavo_check(task);
    task->status_change_callback = callback;
    task->status_change_callback_context = context;
}

void update_executor_task_start(UpdateExecutorTask* task) {
    mavo_check(task);
    // Starting a worker that is still running fails here, rather than sending a second run through
    // the same file handle and state.
    mavo_check(mavo_thread_get_state(task->thread) == MavoThreadStateStopped);
    mavo_thread_start(task->thread);
}

bool update_executor_task_is_running(UpdateExecutorTask* task) {
    mavo_check(task);
    mavo_check(task->thread);
    return mavo_thread_get_state(task->thread) == MavoThreadStateRunning;
}

// Returns a pointer into the task, not a copy: the values change as the worker moves on, and the
// pointer dies with the task.
const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task) {
    mavo_check(task);
    return &task->state;
}

// Closes whatever the shared handle had open before, so a caller can go from file to file without
// closing each. A file that does not exist is not created, and the result is false.
bool update_executor_task_open_file(UpdateExecutorTask* task, MavoString* filename) {
    mavo_check(task);
    mavo_check(filename);
    update_task_close_file(task);
    mavo_log_print_format(MavoLogLevelInfo, UPDATE_EXECUTOR_WORKER_TAG, "Opening file: %s",
                          mavo_string_get_cstr(filename));
    return storage_file_open(task->file, mavo_string_get_cstr(filename), FSAM_READ, FSOM_OPEN_EXISTING);
}

// Does nothing when no file is open, which lets update_executor_task_open_file call it even before
// the first open.
void update_task_close_file(UpdateExecutorTask* task) {
    mavo_check(task);
    if (storage_file_is_open(task->file)) {
        storage_file_close(task->file);
    }
}

// Asks the storage by path and leaves the shared handle alone, so a file already open stays open.
bool update_task_check_file_exists(UpdateExecutorTask* task, MavoString* filename) {
    mavo_check(task);
    mavo_check(filename);
    return storage_file_exists(task->storage, mavo_string_get_cstr(filename));
}

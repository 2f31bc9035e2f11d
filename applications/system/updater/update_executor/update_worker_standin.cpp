/*
 * Runs the update worker without any screen: each progress report is passed to the trace, and the
 * worker's return code follows once its thread has ended. The service thread then waits for good.
 */
#include "applications/system/updater/update_executor/update_worker_standin.h"

#include "applications/system/updater/update_executor/progress_trace/update_progress_trace.h"
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"

namespace {

void update_worker_standin_on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t progress,
                                       void* context) {
    const UpdateExecutorTaskState* state = update_executor_task_get_state((UpdateExecutorTask*)context);
    update_progress_trace_report(status, stage, state->stage_progress, progress);
}

} // namespace

int32_t update_worker_standin_srv(void* context) {
    UpdateExecutorTask* task = update_executor_task_alloc();
    // The task is its own callback context, because the stage's progress is not an argument and
    // has to be read from the task's state.
    update_executor_task_set_progress_callback(task, update_worker_standin_on_progress, task);
    update_executor_task_start(task);

    // The return code is final only once the thread has ended, so the join comes first.
    mavo_thread_join(task->thread);
    update_progress_trace_end(mavo_thread_get_return_code(task->thread));

    // A service never returns; after a success the worker's end restarts the device.
    for (;;) {
        mavo_thread_flags_wait(1, MavoFlagWaitAny, MavoWaitForever);
    }
}

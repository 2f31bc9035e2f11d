#include "applications/system/updater/update_executor/update_worker_standin.h"

#include "applications/system/updater/update_executor/progress_trace/update_progress_trace.h"
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "targets/board/trace/trace.h"

namespace {

// Whole records, so the reader needs no framing beyond the NUL.
void trace_record(const char* text) {
    for (const char* c = text; *c; c++) {
        mavo_hal_trace_put(MAVO_HAL_TRACE_PORT_UPDATE, (uint8_t)*c);
    }
    mavo_hal_trace_put(MAVO_HAL_TRACE_PORT_UPDATE, 0);
}

void update_worker_standin_on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t progress,
                                       void* context) {
    const UpdateExecutorTaskState* state = update_executor_task_get_state((UpdateExecutorTask*)context);
    update_progress_trace_report(status, stage, state->stage_progress, progress);
}

} // namespace

int32_t update_worker_standin_srv(void* context) {
    UpdateExecutorTask* task = update_executor_task_alloc();
    update_executor_task_set_progress_callback(task, update_worker_standin_on_progress, task);
    update_executor_task_start(task);

    mavo_thread_join(task->thread);
    MavoString* record = mavo_string_alloc_printf("end %ld", (long)mavo_thread_get_return_code(task->thread));
    trace_record(mavo_string_get_cstr(record));
    mavo_string_free(record);

    // A service never returns; after a success the worker's end restarts the device.
    for (;;) {
        mavo_thread_flags_wait(1, MavoFlagWaitAny, MavoWaitForever);
    }
}

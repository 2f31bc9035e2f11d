// The worker thread: the manifest stage, then the installing stages of the selected groups in their fixed
// order, and the restart once the thread has ended after a success.
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/power_917/power_917.h"

namespace {

// Lets the log drain before the reset.
constexpr uint32_t kRestartDelayMs = 10;

bool selected(const UpdateExecutorTask* task, UpdateExecutorTaskStageGroup group) {
    return (task->state.groups & group) != 0;
}

bool run_stages(UpdateExecutorTask* task) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
    if (!update_executor_task_parse_manifest(task)) {
        return false;
    }
    if (selected(task, UpdateExecutorTaskStageGroupFirmware) && !update_task_write_dfu(task)) {
        return false;
    }
    if (selected(task, UpdateExecutorTaskStageGroup917Radio) && !update_task_write_917(task, true)) {
        return false;
    }
    if (selected(task, UpdateExecutorTaskStageGroup917) && !update_task_write_917(task, false)) {
        return false;
    }
    if (selected(task, UpdateExecutorTaskStageGroupResources) && !update_task_handle_resources(task)) {
        return false;
    }
    update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);
    return true;
}

} // namespace

int32_t update_executor_task_worker_general(void* context) {
    mavo_check(context);
    UpdateExecutorTask* task = (UpdateExecutorTask*)context;

    bool success = run_stages(task);
    mavo_hal_power_reset_917(false);
    if (!success) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        return -1;
    }
    return 0;
}

void update_task_worker_thread_cb(MavoThread* thread, MavoThreadState state, void* context) {
    if (state != MavoThreadStateStopped || mavo_thread_get_return_code(thread) != 0) {
        // After a failure the device stays on the failure screen, and the session file stays for the next
        // try.
        return;
    }
    updater_session_config_delete();
    mavo_delay_ms(kRestartDelayMs);
    mavo_hal_power_reset();
}

// Until the co-processor stage is built: a package that asks for it fails at the stage's first step.
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/log/log.h"

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write, 0);
    mavo_log_print_format(MavoLogLevelError, UPDATE_EXECUTOR_TASK_TAG, "No co-processor stage in this image");
    return false;
}

// The co-processor stages: the radio stack (stages 5, 6) or the application firmware (7, 8) through the
// bootloader driver, up to three attempts at falling link speeds.
#include "applications/system/updater/sl_updater/sl_updater.h"
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

// Sends one co-processor image per call: the entry point takes the path from the manifest, enters
// the write stage and runs the driver until an attempt succeeds, the file turns out to be missing
// or the attempts run out. The driver reports back through the progress callback, which moves the
// same task from the write stage to the install stage. Both functions thus share the stage held in
// the task, and a false return leaves it in place for the worker's error text.
#define UPDATE_TASK_917_ATTEMPTS 3
#define UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT_S 30
#define UPDATE_TASK_917_FW_INSTALL_TIMEOUT_S 15

// Driver progress as the worker's stages: the upload is the write stage, the install its install stage.
void update_task_sl_updater_progress_callback(SlUpdaterProgressPhase phase, uint8_t percent, void* context) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)context;
    mavo_check(task);
    switch (phase) {
    case SlUpdaterProgressPhaseUploading:
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percent);
        break;
    case SlUpdaterProgressPhaseAwaitingInstall: {
        UpdateExecutorTaskStage stage = update_executor_task_get_state(task)->stage;
        // Only an install report that finds a write stage changes the stage; once an install stage
        // is set, neither branch matches and later reports just move the percentage. Entering the
        // stage on each report would set the title and log a line every time.
        if (stage == UpdateExecutorTaskStage917RadioWrite) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917RadioInstall, 0);
        } else if (stage == UpdateExecutorTaskStage917Write) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917Install, 0);
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percent);
        break;
    }
    default:
        break;
    }
}

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    mavo_check(task);
    const char* name = use_stack_image ? "917 NWP" : "917 FW";
    MavoString* path =
        updater_manifest_get_path(update_config_get_manifest(task->config),
                                  use_stack_image ? UpdateManifestPath917Radio : UpdateManifestPath917);
    mavo_check(path);
    mavo_log_print_format(MavoLogLevelInfo, UPDATE_EXECUTOR_TASK_TAG, "Starting %s update from: %s", name,
                          mavo_string_get_cstr(path));
    // Must come before the driver runs, because the callback picks the install stage from the
    // write stage set here.
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write, 0);

    SlUpdater* sl = sl_updater_alloc();
    sl_updater_set_progress_callback(sl, update_task_sl_updater_progress_callback, task);
    // Held in a uint8_t, so a timeout above 255 seconds would not fit.
    uint8_t install_timeout =
        use_stack_image ? UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT_S : UPDATE_TASK_917_FW_INSTALL_TIMEOUT_S;
    bool success = false;
    for (int attempt = 1; attempt <= UPDATE_TASK_917_ATTEMPTS; attempt++) {
        // Attempts 1, 2 and 3 pass the ratios 0, 1 and 2.
        uint8_t throttle = (uint8_t)(attempt - 1);
        mavo_log_print_format(MavoLogLevelInfo, UPDATE_EXECUTOR_TASK_TAG,
                              "Attempt %d/%d for %s update (baud_throttle_ratio: %d)", attempt,
                              UPDATE_TASK_917_ATTEMPTS, name, (int)throttle);
        SlUpdaterStatus status =
            sl_updater_run(sl, mavo_string_get_cstr(path), use_stack_image, install_timeout, throttle);
        if (status == SlUpdaterStatusOk) {
            mavo_log_print_format(MavoLogLevelInfo, UPDATE_EXECUTOR_TASK_TAG, "%s flashed", name);
            success = true;
            break;
        }
        // A missing file ends the loop at once, without further attempts or the retry messages.
        if (status == SlUpdaterStatusFileNotFound) {
            break;
        }
        mavo_log_print_format(MavoLogLevelWarn, UPDATE_EXECUTOR_TASK_TAG, "%s update attempt %d failed", name,
                              attempt);
        if (attempt == UPDATE_TASK_917_ATTEMPTS) {
            mavo_log_print_format(MavoLogLevelError, UPDATE_EXECUTOR_TASK_TAG,
                                  "%s update failed after all retries", name);
        }
    }
    sl_updater_free(sl);
    if (!success) {
        return false;
    }
    // Fills the install stage even if the driver's last report was below 100, so the stage's whole
    // weight counts in the overall percentage.
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioInstall : UpdateExecutorTaskStage917Install,
        100);
    return true;
}

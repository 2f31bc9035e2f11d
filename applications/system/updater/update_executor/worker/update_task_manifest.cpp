// The manifest stage: board, pointer file, session, manifest, the groups of this run and their package files.
// Each check is preceded by its own progress mark, so the error text names the check that failed.
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "targets/board/version/version.h"

namespace {

struct PackageFileCheck {
    uint8_t progress;
    UpdateExecutorTaskStageGroup group;
    UpdateManifestPath path;
    // Nothing on this side reads the co-processor's images before they are sent, and its bootloader reports
    // an empty one installed: such a package is refused here, before anything is written.
    bool must_hold_data;
};

// In the order they run; the progress marks match the error texts of the manifest stage.
const PackageFileCheck PACKAGE_FILE_CHECKS[] = {
    {55, UpdateExecutorTaskStageGroupFirmware, UpdateManifestPathDfu, false},
    {65, UpdateExecutorTaskStageGroup917, UpdateManifestPath917, true},
    {75, UpdateExecutorTaskStageGroup917Radio, UpdateManifestPath917Radio, true},
    {90, UpdateExecutorTaskStageGroupResources, UpdateManifestPathResources, false},
};

void report(UpdateExecutorTask* task, uint8_t progress) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, progress);
}

bool manifest_has(UpdateManifest* manifest, UpdateManifestPath path) {
    return !mavo_string_empty(updater_manifest_get_path(manifest, path));
}

bool package_file_present(UpdateExecutorTask* task, const PackageFileCheck* check, MavoString* path) {
    if (!update_task_check_file_exists(task, path)) {
        return false;
    }
    if (!check->must_hold_data) {
        return true;
    }
    FileInfo info;
    FS_Error error = storage_common_stat(task->storage, mavo_string_get_cstr(path), &info);
    if (error != FSE_OK) {
        mavo_log_print_format(MavoLogLevelError, UPDATE_EXECUTOR_TASK_TAG, "Failed to stat %s, Err: %s",
                              mavo_string_get_cstr(path), storage_error_get_desc(error));
        return false;
    }
    if (info.size == 0) {
        mavo_log_print_format(MavoLogLevelError, UPDATE_EXECUTOR_TASK_TAG, "Image file is empty: %s",
                              mavo_string_get_cstr(path));
        return false;
    }
    return true;
}

} // namespace

UpdateExecutorTaskStageGroup update_task_get_task_groups(UpdateExecutorTask* task) {
    mavo_check(task);
    const UpdaterSessionConfig* session = &task->session_config;
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    uint8_t groups = UpdateExecutorTaskStageGroupPrepare;
    if (session->do_update_u5_firmware && manifest_has(manifest, UpdateManifestPathDfu)) {
        groups |= UpdateExecutorTaskStageGroupFirmware;
    }
    if (session->do_update_917_firmware && manifest_has(manifest, UpdateManifestPath917)) {
        groups |= UpdateExecutorTaskStageGroup917;
    }
    if (session->do_update_917_radio_stack && manifest_has(manifest, UpdateManifestPath917Radio)) {
        groups |= UpdateExecutorTaskStageGroup917Radio;
    }
    if (session->do_update_resources && manifest_has(manifest, UpdateManifestPathResources)) {
        groups |= UpdateExecutorTaskStageGroupResources;
    }
    return (UpdateExecutorTaskStageGroup)groups;
}

bool update_executor_task_parse_manifest(UpdateExecutorTask* task) {
    mavo_check(task);
    UpdateExecutorTaskState* state = &task->state;
    state->overall_progress = 0;
    state->stage_progress = 0;
    state->total_progress_points = 0;
    state->completed_stages_points = 0;
    state->groups = UpdateExecutorTaskStageGroupMisc;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);

    report(task, 5);
    if (!mavo_hal_version_check_target_match()) {
        return false;
    }

    report(task, 15);
    MavoString* manifest_path = mavo_string_alloc();
    bool loaded = update_config_read_pointer_file(task->storage, manifest_path);
    if (loaded) {
        // Only the four fields matter; a session file that cannot be written back changes nothing here.
        updater_session_config_load(&task->session_config);
        report(task, 25);
        loaded =
            update_config_load(task->config, mavo_string_get_cstr(manifest_path)) == UpdateConfigValidationOK;
    }
    mavo_string_free(manifest_path);
    if (!loaded) {
        return false;
    }

    report(task, 35);
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    if (!manifest) {
        return false;
    }

    report(task, 45);
    state->groups = update_task_get_task_groups(task);
    state->total_progress_points = update_task_total_progress_points(state->groups);

    for (const PackageFileCheck& check : PACKAGE_FILE_CHECKS) {
        report(task, check.progress);
        if ((state->groups & check.group) &&
            !package_file_present(task, &check, updater_manifest_get_path(manifest, check.path))) {
            return false;
        }
    }

    report(task, 100);
    return true;
}

// The resources stages: remove the files, then the folders, that the old resource manifest lists, then unpack
// the package's archive into "/ext".
#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/toolbox/path/path.h"
#include "lib/toolbox/tar/tar_archive.h"
#include "lib/toolbox/update_lib/resources/resource_manifest.h"

// Replaces the resources on the card in an order that matters: the archive is opened and its names
// are checked first, then the old entries are removed, and only then is the new content unpacked.
// The cleanup reads the old manifest three times with one reader: forward to count, forward to
// remove files, backward to remove folders. It returns no result, so an entry that cannot be
// removed does not stop the unpacking. Progress reaches the task from the cleanup loops directly
// and from the unpacking through a callback.
#define TAG UPDATE_EXECUTOR_TASK_TAG

#define RESOURCES_ROOT "/ext"
#define RESOURCES_MANIFEST_PATH "/ext/Manifest"

namespace {

// Context of the unpack callback. It lives on the stack of update_task_handle_resources and
// borrows both pointers, so it is valid only until that function returns.
struct TarUnpackProgress {
    UpdateExecutorTask* update_task;
    TarArchive* archive;
};

// The caller owns path, a scratch string reused for each entry; message must be a format with
// exactly one %s, which receives the full path.
void remove_entry(UpdateExecutorTask* task, const char* name, MavoString* path, const char* message) {
    path_concat(RESOURCES_ROOT, name, path);
    mavo_log_print_format(MavoLogLevelDebug, TAG, message, mavo_string_get_cstr(path));
    FS_Error result = storage_common_remove(task->storage, mavo_string_get_cstr(path));
    if (result != FSE_OK && result != FSE_EXIST) {
        mavo_log_print_format(MavoLogLevelError, TAG, "%s remove failed, cause %s",
                              mavo_string_get_cstr(path), storage_error_get_desc(result));
    }
}

} // namespace

void update_task_cleanup_resources(UpdateExecutorTask* task) {
    mavo_check(task);
    ResourceManifestReader* manifest = resource_manifest_reader_alloc(task->storage);
    mavo_log_print_format(MavoLogLevelDebug, TAG, "Cleaning up old manifest");
    // Without an old manifest nothing is removed and neither cleanup stage is entered; the caller
    // goes straight on to unpacking.
    if (!resource_manifest_reader_open(manifest, RESOURCES_MANIFEST_PATH)) {
        mavo_log_print_format(MavoLogLevelWarn, TAG, "No existing manifest");
        resource_manifest_reader_free(manifest);
        return;
    }

    // Both counts start at 1, so the percentages stay below 100.
    uint32_t n_dirs = 1;
    uint32_t n_files = 1;
    ResourceManifestEntry* entry;
    while ((entry = resource_manifest_reader_next(manifest))) {
        if (entry->type == ResourceManifestEntryTypeDirectory) {
            n_dirs++;
        } else if (entry->type == ResourceManifestEntryTypeFile) {
            n_files++;
        }
    }
    // The counting pass has read to the end, so the file pass needs the reader back at the start.
    resource_manifest_rewind(manifest);

    MavoString* path = mavo_string_alloc();
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileCleanup, 0);
    uint32_t handled = 0;
    while ((entry = resource_manifest_reader_next(manifest))) {
        if (entry->type == ResourceManifestEntryTypeFile) {
            // With three files n_files is 4, and the marks are 0, 25 and 50. Each mark is set
            // before its removal, so it counts the files already handled.
            update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress,
                                              (uint8_t)(handled * 100 / n_files));
            remove_entry(task, mavo_string_get_cstr(entry->name), path, "Removing %s");
            handled++;
        }
    }

    // Backwards, so inner folders go before the folders that hold them.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesDirCleanup, 0);
    handled = 0;
    // There is no rewind before this loop: it walks back from the end, where the file pass left
    // the reader.
    while ((entry = resource_manifest_reader_previous(manifest))) {
        if (entry->type == ResourceManifestEntryTypeDirectory) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress,
                                              (uint8_t)(handled * 100 / n_dirs));
            remove_entry(task, mavo_string_get_cstr(entry->name), path, "Removing folder %s");
            handled++;
        }
    }
    mavo_string_free(path);
    resource_manifest_reader_free(manifest);
}

bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context) {
    TarUnpackProgress* progress = (TarUnpackProgress*)context;
    mavo_check(progress);
    int32_t position = 0;
    int32_t size = 0;
    tar_archive_get_read_progress(progress->archive, &position, &size);
    // The added 1 avoids a division by zero for size 0 and keeps the result below 100 at the end
    // of the archive: position 50 of 199 gives 5000 / 200 = 25. The 64-bit arithmetic matters
    // because position * 100 would overflow 32 bits from about 21 MB.
    update_executor_task_set_progress(progress->update_task, UpdateExecutorTaskStageProgress,
                                      (uint8_t)((int64_t)position * 100 / ((int64_t)size + 1)));
    return true;
}

bool update_task_handle_resources(UpdateExecutorTask* task) {
    mavo_check(task);
    TarArchive* archive = tar_archive_alloc(task->storage);
    // A run without this group counts as a success and leaves the card untouched; the archive
    // object is already allocated and must be freed here too.
    if (!(task->state.groups & UpdateExecutorTaskStageGroupResources)) {
        tar_archive_free(archive);
        return true;
    }

    UpdateManifest* manifest = update_config_get_manifest(task->config);
    MavoString* archive_path = updater_manifest_get_path(manifest, UpdateManifestPathResources);
    if (!tar_archive_open(archive, mavo_string_get_cstr(archive_path), TarOpenModeRead)) {
        tar_archive_free(archive);
        return false;
    }

    // The archive is plain, so its names are checked by its headers alone, before the old resources go.
    if (!tar_archive_check_names(archive, RESOURCES_ROOT)) {
        // Enters the unpack stage just before failing, so that the error reads "SD unpack error"
        // instead of naming an earlier stage.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
        tar_archive_free(archive);
        return false;
    }
    update_task_cleanup_resources(task);

    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
    TarUnpackProgress progress = {task, archive};
    // Set before unpacking starts, since tar_archive_unpack_to is what drives the callback. The
    // archive is freed only afterwards because the callback reads its position.
    tar_archive_set_file_callback(archive, update_task_resource_unpack_cb, &progress);
    bool unpacked = tar_archive_unpack_to(archive, RESOURCES_ROOT, NULL);
    tar_archive_free(archive);
    return unpacked;
}

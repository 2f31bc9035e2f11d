// Path requests (stat, remove, mkdir, space, timestamps, equivalence), card requests (mount, format,
// partitions, info) and the shutdown that ends serving.
#include <string.h>

#include "applications/services/storage/storage_processing.h"
#include "applications/services/storage/storages/storage_ext.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

// Serves requests by resolving the path to a StorageData, applying the read-only and open-file
// rules, and calling the backend through its operation table. Resolving comes first because the
// backend path is built from app->path_aliased, a buffer shared by all requests, so they must run
// one at a time. Operations that change a storage refresh its timestamp, which clients can query.
// Partitioning works on both storages at once, and shutdown syncs writers before it drops the
// serving bit.
#define TAG "StorageProcessing"

namespace {

// A change of the storage's content or state: refused when read-only, else it refreshes the timestamp.
FS_Error resolve_for_change(Storage* app, const char* path, MavoThreadId thread_id, bool create_folders,
                            StorageData** storage) {
    FS_Error error = storage_resolve(app, path, thread_id, create_folders, storage);
    if (error != FSE_OK) {
        return error;
    }
    if (storage_is_read_only(*storage)) {
        return FSE_DENIED;
    }
    // Stamped before the caller runs the backend operation, so the time moves even if that
    // operation then fails.
    storage_data_timestamp(*storage);
    return FSE_OK;
}

// Valid only after the same request has been resolved, since it reads the path left in
// path_aliased.
const char* backend_path(Storage* app) {
    return cstr_storage_path(app, storage_get_type_by_path(app->path_aliased), app->path_aliased);
}

// "/ext/a//" shrinks from 8 characters to 6, "/ext/a"; a path of slashes alone becomes empty.
void remove_trailing_slashes(MavoString* path) {
    size_t size = mavo_string_size(path);
    while (size > 0 && mavo_string_get_char(path, size - 1) == '/') {
        size--;
    }
    mavo_string_left(path, size);
}

} // namespace

FS_Error storage_process_common_timestamp(Storage* app, SADataCTimestamp* data) {
    StorageData* storage = NULL;
    FS_Error error = storage_resolve(app, data->path, data->thread_id, false, &storage);
    // On an error the caller's timestamp is left untouched.
    if (error == FSE_OK) {
        *data->timestamp = storage_data_get_timestamp(storage);
    }
    return error;
}

FS_Error storage_process_common_stat(Storage* app, SADataCStat* data) {
    StorageData* storage = NULL;
    FS_Error error = storage_resolve(app, data->path, data->thread_id, false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    return storage->fs_api->common.stat(storage, backend_path(app), data->fileinfo);
}

FS_Error storage_process_common_remove(Storage* app, SADataPath* data) {
    StorageData* storage = NULL;
    FS_Error error = storage_resolve(app, data->path, data->thread_id, false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    // Readers count too.
    if (storage_path_already_open(app->path_aliased, (FS_AccessMode)0, storage)) {
        return FSE_ALREADY_OPEN;
    }
    // Tested after the open check, so an open path on a read-only storage reports
    // FSE_ALREADY_OPEN, not FSE_DENIED.
    if (storage_is_read_only(storage)) {
        return FSE_DENIED;
    }
    // resolve_for_change is not used here because it would stamp the storage before the open
    // check; this way a refused removal leaves the timestamp alone.
    storage_data_timestamp(storage);
    return storage->fs_api->common.remove(storage, backend_path(app));
}

FS_Error storage_process_common_mkdir(Storage* app, SADataPath* data) {
    StorageData* storage = NULL;
    // The one request here that passes true for create_folders.
    FS_Error error = resolve_for_change(app, data->path, data->thread_id, true, &storage);
    if (error != FSE_OK) {
        return error;
    }
    return storage->fs_api->common.mkdir(storage, backend_path(app));
}

FS_Error storage_process_common_fs_info(Storage* app, SADataCFSInfo* data) {
    StorageData* storage = NULL;
    FS_Error error = storage_resolve(app, data->fs_path, data->thread_id, false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    *data->is_read_only = storage_is_read_only(storage);
    // The read-only flag is already written at this point, so the caller gets it even when the
    // space query fails.
    return storage->fs_api->common.fs_info(storage, backend_path(app), data->total_space, data->free_space);
}

bool storage_process_common_equivalent_path(Storage* app, SADataCEquivPath* data) {
    mavo_check(data->path1);
    mavo_check(data->path2);
    // The second path is worked on in path_storage, which no backend path is needed for here.
    MavoString* path1 = app->path_aliased;
    MavoString* path2 = app->path_storage;
    mavo_string_set_str(path1, data->path1);
    mavo_string_set_str(path2, data->path2);
    // Trimmed before aliasing, so "/ext/a/" and "/ext/a" go through it as the same text.
    remove_trailing_slashes(path1);
    remove_trailing_slashes(path2);
    storage_process_alias(app, path1, data->thread_id, false);
    storage_process_alias(app, path2, data->thread_id, false);
    if (data->check_subdir) {
        // The added slash makes the cut fall on a whole path component. For "/ext/a" and
        // "/ext/a/b", path2 becomes "/ext/a/b/" and is cut to 7 characters, "/ext/a/", equal to
        // path1. For "/ext/ab" the cut gives "/ext/ab", which differs; without the slashes it
        // would have matched. The test is one-way: path2 is looked for under path1.
        mavo_string_push_back(path1, '/');
        mavo_string_push_back(path2, '/');
        mavo_string_left(path2, mavo_string_size(path1));
    }
    if (storage_get_type_by_path(path1) != storage_get_type_by_path(path2)) {
        return false;
    }
    StorageData* storage = NULL;
    // Both paths have the same type here, so the storage of path1 answers for both. A failed
    // lookup is reported as not equivalent, not as an error.
    if (storage_get_data(app, path1, &storage) != FSE_OK) {
        return false;
    }
    return storage->fs_api->common.equivalent_path(mavo_string_get_cstr(path1), mavo_string_get_cstr(path2));
}

FS_Error storage_process_sd_format(Storage* app, SADataPath* data) {
    StorageData* storage = NULL;
    FS_Error error = resolve_for_change(app, data->path, data->thread_id, false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    return storage->fs_api->storage.format(storage);
}

FS_Error storage_process_sd_mkfs(Storage* app, SADataPath* data) {
    mavo_check(data->path);
    // Partitioning touches both storages, so only the root path is accepted, and either storage
    // being read-only refuses it before the card is touched.
    if (strcmp(data->path, "/") != 0) {
        return FSE_INVALID_NAME;
    }
    if (storage_is_read_only(&app->storage[ST_BKP]) || storage_is_read_only(&app->storage[ST_EXT])) {
        return FSE_DENIED;
    }
    FS_Error error = storage_ext_mk_partititons();
    // Both timestamps move whatever the result.
    storage_data_timestamp(&app->storage[ST_BKP]);
    storage_data_timestamp(&app->storage[ST_EXT]);
    return error;
}

FS_Error storage_process_sd_unmount(Storage* app, SADataPath* data) {
    StorageData* storage = NULL;
    FS_Error error = resolve_for_change(app, data->path, data->thread_id, false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    return storage->fs_api->storage.unmount(storage);
}

FS_Error storage_process_sd_mount(Storage* app, SADataPath* data) {
    StorageData* storage = NULL;
    FS_Error error = resolve_for_change(app, data->path, data->thread_id, false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    return storage->fs_api->storage.mount(storage);
}

FS_Error storage_process_sd_info(Storage* app, SAInfo* data) {
    StorageData* storage = NULL;
    FS_Error error = storage_resolve(app, data->path, data->thread_id, false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    error = storage->fs_api->storage.info(storage, data->info);
    // Refreshed after the query and whatever it returned. Read-only storages are answered too,
    // since this request does not go through resolve_for_change.
    storage_data_timestamp(storage);
    return error;
}

FS_Error storage_process_sd_status(Storage* app, SADataPath* data) {
    StorageData* storage = NULL;
    // The result of resolving is itself the status; no backend operation is called and the storage
    // found is dropped.
    return storage_resolve(app, data->path, data->thread_id, false, &storage);
}

void storage_process_shutdown(Storage* app) {
    for (uint32_t type = 0; type < ST_MAX; type++) {
        StorageData* storage = &app->storage[type];
        if (storage_is_read_only(storage)) {
            continue;
        }
        for (StorageFile* entry = storage->files; entry != NULL; entry = entry->next) {
            // Tests the write bit, so read-write opens are synced too, while readers and
            // directories, whose mode is 0, are skipped. Entries stay registered, as nothing is
            // closed here.
            if (entry->access_mode & FSAM_WRITE) {
                SADataFile sync = {entry->file};
                storage_process_file_sync(app, &sync);
            }
        }
    }
    // Cleared last, so the serving bit stays set for as long as files are still being synced.
    mavo_event_flag_clear(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_SERVING);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Storage shutdown done");
}

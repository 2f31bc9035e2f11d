// Requests on files and directories: opens with the conflict and read-only rules, and the requests on an open
// handle, which go to the storage whose file list holds it.
#include "applications/services/storage/storage_processing.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/pubsub/pubsub.h"

namespace {

// Finds which storage owns a handle by searching the storages' open lists, then passes the request
// to that storage's backend through fs_api. An open works differently: the handle has no entry
// yet, so the storage comes from the path, and register_open adds the entry before the backend
// runs. Later operations depend on that entry until a close removes it. Refusals made here leave
// their reason in file->error_id, beside a false or zero answer.
StorageData* get_storage_by_file(Storage* app, File* file) {
    for (uint32_t type = 0; type < ST_MAX; type++) {
        if (storage_has_file(file, &app->storage[type])) {
            return &app->storage[type];
        }
    }
    return NULL;
}

// The storage holding the handle; otherwise the handle's error is FSE_INVALID_PARAMETER.
StorageData* storage_of_handle(Storage* app, File* file) {
    mavo_check(file);
    StorageData* storage = get_storage_by_file(app, file);
    if (storage == NULL) {
        file->error_id = FSE_INVALID_PARAMETER;
    }
    return storage;
}

// A change through the handle: refused on a read-only storage, else it refreshes the storage's timestamp.
StorageData* storage_of_handle_for_change(Storage* app, File* file) {
    StorageData* storage = storage_of_handle(app, file);
    if (storage == NULL) {
        return NULL;
    }
    // Read-only is tested at each change and not just at the open, because a request can turn the
    // backup storage read-only while a handle opened for writing is still in use.
    if (storage_is_read_only(storage)) {
        file->error_id = FSE_DENIED;
        return NULL;
    }
    // The timestamp moves before the backend acts, so a write that then fails has refreshed it
    // too.
    storage_data_timestamp(storage);
    return storage;
}

// The storage a new open of the path goes to; NULL, with the handle's error set, when the path does not
// resolve or another open conflicts with this access.
StorageData* storage_for_open(Storage* app, File* file, const char* path, MavoThreadId thread_id,
                              FS_AccessMode access_mode) {
    mavo_check(file);
    StorageData* storage = NULL;
    // Passing true creates the application's data folder for a "/data" path, even when the open
    // only reads. The call also fills app->path_aliased, which the conflict check and
    // register_open use next.
    file->error_id = storage_resolve(app, path, thread_id, true, &storage);
    if (file->error_id != FSE_OK) {
        return NULL;
    }
    if (storage_path_already_open(app->path_aliased, access_mode, storage)) {
        file->error_id = FSE_ALREADY_OPEN;
        return NULL;
    }
    return storage;
}

// Registers the open (the entry stays even when the backend then fails) and answers the backend path.
const char* register_open(Storage* app, File* file, FS_AccessMode access_mode, StorageData* storage) {
    // The entry must exist before the backend opens, because the backend hangs its own object on
    // it.
    storage_push_storage_file(file, app->path_aliased, access_mode, storage);
    // The path has already resolved, so its type is valid here; ST_MAX would crash in
    // cstr_storage_path. The returned text lives in app->path_storage and lasts until the next
    // backend path is built.
    return cstr_storage_path(app, storage_get_type_by_path(app->path_aliased), app->path_aliased);
}

bool storage_do_close(Storage* app, File* file, StorageData* storage) {
    StorageEvent event;
    bool result;
    // The handle's type picks the backend call, not the command that arrived, so a directory
    // handle sent with a file close is still closed as a directory.
    switch (file->type) {
    case FileTypeOpenDir:
        result = storage->fs_api->dir.close(storage, file);
        event.type = StorageEventTypeDirClose;
        break;
    case FileTypeOpenFile:
        result = storage->fs_api->file.close(storage, file);
        event.type = StorageEventTypeFileClose;
        break;
    default:
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }
    // The entry goes after the backend close, which still looks up its object through it. It goes
    // even when that close failed, so a second close finds no storage and answers
    // FSE_INVALID_PARAMETER.
    storage_pop_storage_file(file, storage);
    mavo_pubsub_publish(app->pubsub, &event);
    file->type = FileTypeClosed;
    return result;
}

bool close_handle(Storage* app, File* file) {
    StorageData* storage = storage_of_handle(app, file);
    return storage != NULL && storage_do_close(app, file, storage);
}

} // namespace

bool storage_process_file_open(Storage* app, SADataFOpen* data) {
    File* file = data->file;
    FS_AccessMode access_mode = (FS_AccessMode)data->access_mode;
    StorageData* storage = storage_for_open(app, file, data->path, data->thread_id, access_mode);
    if (storage == NULL) {
        return false;
    }
    // Conflicts were tested first, so a conflicting write open gets FSE_ALREADY_OPEN even on a
    // read-only storage. A refusal here comes before register_open and leaves no entry behind.
    if (access_mode & FSAM_WRITE) {
        if (storage_is_read_only(storage)) {
            file->error_id = FSE_DENIED;
            return false;
        }
        storage_data_timestamp(storage);
    }
    const char* path = register_open(app, file, access_mode, storage);
    return storage->fs_api->file.open(storage, file, path, access_mode, (FS_OpenMode)data->open_mode);
}

bool storage_process_file_close(Storage* app, SADataFile* data) {
    return close_handle(app, data->file);
}

uint16_t storage_process_file_read(Storage* app, SADataFRead* data) {
    StorageData* storage = storage_of_handle(app, data->file);
    // A working read can also answer 0, at the end of a file for example, so the caller tells the
    // cases apart by file->error_id.
    if (storage == NULL) {
        return 0;
    }
    return storage->fs_api->file.read(storage, data->file, data->buff, data->bytes_to_read);
}

uint16_t storage_process_file_write(Storage* app, SADataFWrite* data) {
    StorageData* storage = storage_of_handle_for_change(app, data->file);
    if (storage == NULL) {
        return 0;
    }
    return storage->fs_api->file.write(storage, data->file, data->buff, data->bytes_to_write);
}

bool storage_process_file_seek(Storage* app, SADataFSeek* data) {
    StorageData* storage = storage_of_handle(app, data->file);
    return storage != NULL && storage->fs_api->file.seek(storage, data->file, data->offset, data->from_start);
}

uint64_t storage_process_file_tell(Storage* app, SADataFile* data) {
    StorageData* storage = storage_of_handle(app, data->file);
    return storage == NULL ? 0 : storage->fs_api->file.tell(storage, data->file);
}

bool storage_process_file_truncate(Storage* app, SADataFile* data) {
    StorageData* storage = storage_of_handle_for_change(app, data->file);
    return storage != NULL && storage->fs_api->file.truncate(storage, data->file);
}

uint64_t storage_process_file_size(Storage* app, SADataFile* data) {
    StorageData* storage = storage_of_handle(app, data->file);
    return storage == NULL ? 0 : storage->fs_api->file.size(storage, data->file);
}

bool storage_process_file_sync(Storage* app, SADataFile* data) {
    // A sync counts as a change: it is refused on a read-only storage and refreshes the timestamp.
    StorageData* storage = storage_of_handle_for_change(app, data->file);
    return storage != NULL && storage->fs_api->file.sync(storage, data->file);
}

bool storage_process_file_eof(Storage* app, SADataFile* data) {
    // False means either that data is left or that no storage holds the handle; file->error_id
    // separates the two.
    StorageData* storage = storage_of_handle(app, data->file);
    return storage != NULL && storage->fs_api->file.eof(storage, data->file);
}

bool storage_process_dir_open(Storage* app, SADataDOpen* data) {
    File* file = data->file;
    // A directory conflicts with every other open of its path.
    StorageData* storage = storage_for_open(app, file, data->path, data->thread_id, (FS_AccessMode)0);
    if (storage == NULL) {
        return false;
    }
    const char* path = register_open(app, file, (FS_AccessMode)0, storage);
    return storage->fs_api->dir.open(storage, file, path);
}

bool storage_process_dir_close(Storage* app, SADataFile* data) {
    return close_handle(app, data->file);
}

bool storage_process_dir_read(Storage* app, SADataDRead* data) {
    StorageData* storage = storage_of_handle(app, data->file);
    return storage != NULL &&
           storage->fs_api->dir.read(storage, data->file, data->fileinfo, data->name, data->name_length);
}

bool storage_process_dir_rewind(Storage* app, SADataFile* data) {
    StorageData* storage = storage_of_handle(app, data->file);
    return storage != NULL && storage->fs_api->dir.rewind(storage, data->file);
}

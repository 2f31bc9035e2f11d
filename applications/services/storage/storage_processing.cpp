// Request dispatch on the service thread, and the path side of every request: which storage a path names,
// the backend path, and the per-application aliases "/data" and "/assets".
#include <string.h>

#include "applications/services/storage/storage_processing.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/thread.h"

namespace {

// Takes one message at a time, runs the handler for its command, writes the answer where the
// message points and then wakes the requester. Handlers that take a path go through
// storage_resolve: the path is copied to app->path_aliased, its alias is expanded, and its root
// selects the storage. cstr_storage_path then builds the backend's form in app->path_storage. Both
// strings are shared by all requests, which works because requests run one after another, and they
// are emptied after each message.
const char STORAGE_ROOT_BKP[] = "/bkp";
const char STORAGE_ROOT_EXT[] = "/ext";
// Both roots have four characters, so one length serves to compare them and to cut them off; a
// root of another length would need its own.
const size_t STORAGE_ROOT_LENGTH = 4;

const char ALIAS_DATA[] = "/data";
const char ALIAS_ASSETS[] = "/assets";
const char APPS_DATA_ROOT[] = "/ext/apps_data";
const char APPS_ASSETS_ROOT[] = "/ext/apps_assets";

// Makes the application's data folder when a stat does not find it; results are ignored.
void create_app_data_folder(Storage* app, MavoString* folder) {
    StorageData* storage = NULL;
    // With the external storage not mounted there is nowhere to create the folder. The request
    // itself then fails in storage_resolve with the same error.
    if (storage_get_data(app, folder, &storage) != FSE_OK) {
        return;
    }
    const FS_Api* api = storage->fs_api;
    if (api->common.stat(storage, cstr_storage_path(app, ST_EXT, folder), NULL) == FSE_OK) {
        return;
    }
    // The parent comes first, since a FAT mkdir makes one level only. When the parent already
    // exists, that call's error is ignored and the second mkdir still succeeds.
    MavoString* root = mavo_string_alloc_set_str(APPS_DATA_ROOT);
    api->common.mkdir(storage, cstr_storage_path(app, ST_EXT, root));
    api->common.mkdir(storage, cstr_storage_path(app, ST_EXT, folder));
    mavo_string_free(root);
}

} // namespace

uint32_t storage_message_address(const void* pointer) {
    uintptr_t address = (uintptr_t)pointer;
    // Messages carry pointers as 32-bit numbers, so an address that does not fit stops the program
    // here instead of being cut short.
    mavo_check(address <= UINT32_MAX);
    return (uint32_t)address;
}

StorageType storage_get_type_by_path(MavoString* path) {
    const char* text = mavo_string_get_cstr(path);
    // "/extra" is not the external storage.
    if (mavo_string_size(path) >= STORAGE_ROOT_LENGTH + 1 && text[STORAGE_ROOT_LENGTH] != '/') {
        return ST_MAX;
    }
    if (strncmp(text, STORAGE_ROOT_EXT, STORAGE_ROOT_LENGTH) == 0) {
        return ST_EXT;
    }
    if (strncmp(text, STORAGE_ROOT_BKP, STORAGE_ROOT_LENGTH) == 0) {
        return ST_BKP;
    }
    return ST_MAX;
}

FS_Error storage_get_data(Storage* app, MavoString* path, StorageData** storage) {
    StorageType type = storage_get_type_by_path(path);
    if (type >= ST_MAX) {
        return FSE_INVALID_NAME;
    }
    // On either error *storage is left as it was, so callers that test the pointer must set it to
    // NULL beforehand.
    if (app->storage[type].status != StorageStatusOK) {
        return FSE_NOT_READY;
    }
    *storage = &app->storage[type];
    return FSE_OK;
}

const char* cstr_storage_path(Storage* app, StorageType type, MavoString* path) {
    if (type >= ST_MAX) {
        mavo_crash("Invalid storage type");
    }
    StorageData* storage = &app->storage[type];
    mavo_string_set_str(app->path_storage, storage->fs_api->storage.prefix(storage));
    // The backend treats the doubled separator ("1://dir") as one.
    mavo_string_cat_str(app->path_storage, mavo_string_get_cstr(path) + STORAGE_ROOT_LENGTH);
    return mavo_string_get_cstr(app->path_storage);
}

void storage_process_alias(Storage* app, MavoString* path, MavoThreadId thread_id, bool create_folders) {
    if (mavo_string_start_with_str(path, ALIAS_DATA)) {
        MavoString* folder =
            mavo_string_alloc_printf("%s/%s", APPS_DATA_ROOT, mavo_thread_get_appid(thread_id));
        // The alias is replaced in place and the rest of the path is kept: for an application id
        // "notes", "/data/a.txt" becomes "/ext/apps_data/notes/a.txt". The id comes from
        // thread_id, which must name the requesting thread, because this code runs on the
        // service's own.
        mavo_string_replace_at(path, 0, strlen(ALIAS_DATA), mavo_string_get_cstr(folder));
        // Creating the folder overwrites app->path_storage, so a backend path must be built after
        // the alias is applied, not before.
        if (create_folders) {
            create_app_data_folder(app, folder);
        }
        mavo_string_free(folder);
    } else if (mavo_string_start_with_str(path, ALIAS_ASSETS)) {
        MavoString* folder =
            mavo_string_alloc_printf("%s/%s", APPS_ASSETS_ROOT, mavo_thread_get_appid(thread_id));
        // Unlike the data folder, a missing assets folder is not created, whatever create_folders
        // says.
        mavo_string_replace_at(path, 0, strlen(ALIAS_ASSETS), mavo_string_get_cstr(folder));
        mavo_string_free(folder);
    }
}

FS_Error storage_resolve(Storage* app, const char* path, MavoThreadId thread_id, bool create_folders,
                         StorageData** storage) {
    mavo_check(path);
    mavo_string_set_str(app->path_aliased, path);
    storage_process_alias(app, app->path_aliased, thread_id, create_folders);
    return storage_get_data(app, app->path_aliased, storage);
}

void storage_process_message(Storage* app, StorageMessage* message) {
    mavo_check(app);
    mavo_check(message);
    SAData* data = (SAData*)(uintptr_t)message->data;
    SAReturn* answer = (SAReturn*)(uintptr_t)message->return_data;

    // A value outside the protocol is answered with nothing but the lock.
    switch (message->command) {
    case StorageCommandFileOpen:
        answer->bool_value = storage_process_file_open(app, &data->fopen);
        break;
    case StorageCommandFileClose:
        answer->bool_value = storage_process_file_close(app, &data->file);
        break;
    case StorageCommandFileRead:
        answer->uint16_value = storage_process_file_read(app, &data->fread);
        break;
    case StorageCommandFileWrite:
        answer->uint16_value = storage_process_file_write(app, &data->fwrite);
        break;
    case StorageCommandFileSeek:
        answer->bool_value = storage_process_file_seek(app, &data->fseek);
        break;
    case StorageCommandFileTell:
        answer->uint64_value = storage_process_file_tell(app, &data->file);
        break;
    case StorageCommandFileTruncate:
        answer->bool_value = storage_process_file_truncate(app, &data->file);
        break;
    case StorageCommandFileSize:
        answer->uint64_value = storage_process_file_size(app, &data->file);
        break;
    case StorageCommandFileSync:
        answer->bool_value = storage_process_file_sync(app, &data->file);
        break;
    case StorageCommandFileEof:
        answer->bool_value = storage_process_file_eof(app, &data->file);
        break;
    case StorageCommandDirOpen:
        answer->bool_value = storage_process_dir_open(app, &data->dopen);
        break;
    case StorageCommandDirClose:
        answer->bool_value = storage_process_dir_close(app, &data->file);
        break;
    case StorageCommandDirRead:
        answer->bool_value = storage_process_dir_read(app, &data->dread);
        break;
    case StorageCommandDirRewind:
        answer->bool_value = storage_process_dir_rewind(app, &data->file);
        break;
    // From here on, requests on paths and on the card answer with the error itself, as they have
    // no handle to keep it in.
    case StorageCommandCommonTimestamp:
        answer->error_value = storage_process_common_timestamp(app, &data->ctimestamp);
        break;
    case StorageCommandCommonStat:
        answer->error_value = storage_process_common_stat(app, &data->cstat);
        break;
    case StorageCommandCommonRemove:
        answer->error_value = storage_process_common_remove(app, &data->path);
        break;
    case StorageCommandCommonMkDir:
        answer->error_value = storage_process_common_mkdir(app, &data->path);
        break;
    case StorageCommandCommonFSInfo:
        answer->error_value = storage_process_common_fs_info(app, &data->cfsinfo);
        break;
    case StorageCommandSDFormat:
        answer->error_value = storage_process_sd_format(app, &data->path);
        break;
    case StorageCommandSDMakePartitions:
        answer->error_value = storage_process_sd_mkfs(app, &data->path);
        break;
    case StorageCommandSDUnmount:
        answer->error_value = storage_process_sd_unmount(app, &data->path);
        break;
    case StorageCommandSDInfo:
        answer->error_value = storage_process_sd_info(app, &data->sdinfo);
        break;
    case StorageCommandSDStatus:
        answer->error_value = storage_process_sd_status(app, &data->path);
        break;
    // The requester's own string is rewritten in place, and that is the whole result; answer is
    // not touched.
    case StorageCommandCommonResolvePath:
        storage_process_alias(app, data->cresolvepath.path, data->cresolvepath.thread_id, true);
        break;
    case StorageCommandSDMount:
        answer->error_value = storage_process_sd_mount(app, &data->path);
        break;
    case StorageCommandCommonEquivalentPath:
        answer->bool_value = storage_process_common_equivalent_path(app, &data->cequivpath);
        break;
    // Only the backup storage can be switched this way, and the switch also affects handles
    // already open on it, since each change tests the flag again.
    case StorageCommandBackupReadOnly:
        storage_set_read_only(&app->storage[ST_BKP], data->readonly.readonly);
        answer->bool_value = true;
        break;
    case StorageCommandCommonShutdown:
        storage_process_shutdown(app);
        break;
    }

    mavo_string_left(app->path_aliased, 0);
    mavo_string_left(app->path_storage, 0);
    // Setting the flag must stay the last step. The requester may go on at once and release the
    // data and answer this message points to, so neither may be touched afterwards.
    mavo_event_flag_set((MavoApiLock*)(uintptr_t)message->lock, MAVO_API_LOCK_EVENT);
}

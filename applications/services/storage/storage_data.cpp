// Per-storage bookkeeping: status, change time, read-only flag and the list of open files and directories.
#include <stdlib.h>

#include "applications/services/storage/storage_internal.h"
#include "lib/runtime/check/check.h"
#include "targets/board/rtc/rtc.h"

namespace {

// Keeps the low 32 bits of the entry's address, the width of file_id. Where pointers are wider,
// two entries could share those bits, which is one more reason to compare the handle pointer as
// well.
uint32_t identity_of(const StorageFile* entry) {
    return (uint32_t)(uintptr_t)entry;
}

// The entry registered for this handle. The identity alone could match a handle whose entry was freed and
// whose address now belongs to another open, so the handle must be the entry's own too.
StorageFile* find_entry(File* file, StorageData* storage) {
    // The id is only compared, never turned back into a pointer, so a stale handle yields NULL
    // instead of a read of freed memory.
    for (StorageFile* entry = storage->files; entry != NULL; entry = entry->next) {
        if (identity_of(entry) == file->file_id && entry->file == file) {
            return entry;
        }
    }
    return NULL;
}

} // namespace

// Leaves the storage with no backend: fs_api is NULL, so it must be set before any request is
// dispatched through the table.
void storage_data_init(StorageData* storage) {
    mavo_check(storage);
    storage->fs_api = NULL;
    storage->data = NULL;
    storage->status = StorageStatusNotReady;
    storage->files = NULL;
    storage->timestamp = 0;
    storage->read_only = false;
}

StorageStatus storage_data_status(StorageData* storage) {
    return storage->status;
}

const char* storage_data_status_text(StorageData* storage) {
    switch (storage->status) {
    case StorageStatusOK:
        return "ok";
    case StorageStatusNotReady:
        return "not ready";
    case StorageStatusNotMounted:
        return "not mounted";
    case StorageStatusNoFS:
        return "no filesystem";
    case StorageStatusNotAccessible:
        return "not accessible";
    case StorageStatusErrorInternal:
        return "internal";
    }
    // Reached only when status holds a value outside the enumerators.
    return "unknown";
}

void storage_data_timestamp(StorageData* storage) {
    storage->timestamp = mavo_hal_rtc_get_timestamp();
}

uint32_t storage_data_get_timestamp(StorageData* storage) {
    return storage->timestamp;
}

void storage_set_read_only(StorageData* storage, bool read_only) {
    storage->read_only = read_only;
}

bool storage_is_read_only(StorageData* storage) {
    return storage->read_only;
}

bool storage_has_file(File* file, StorageData* storage) {
    return find_entry(file, storage) != NULL;
}

bool storage_path_already_open(MavoString* path, FS_AccessMode access_mode, StorageData* storage) {
    for (StorageFile* entry = storage->files; entry != NULL; entry = entry->next) {
        // Both modes are tested for equality with FSAM_READ, not for its bit, so a read-write open
        // conflicts with a reader. Mode 0, used for directories and by the remove request,
        // conflicts with any entry of the same path.
        if (mavo_string_cmp(entry->path, path) == 0 &&
            !(entry->access_mode == FSAM_READ && access_mode == FSAM_READ)) {
            return true;
        }
    }
    return false;
}

void storage_push_storage_file(File* file, MavoString* path, FS_AccessMode access_mode,
                               StorageData* storage) {
    StorageFile* entry = (StorageFile*)malloc(sizeof(StorageFile));
    entry->file = file;
    entry->file_data = NULL;
    entry->path = mavo_string_alloc();
    mavo_string_set(entry->path, path);
    entry->access_mode = access_mode;
    entry->next = storage->files;
    storage->files = entry;
    // Ties the handle to its entry. Until this is set the lookups miss, so registration must come
    // before storage_set_storage_file_data, whose check is fatal without an entry.
    file->file_id = identity_of(entry);
}

bool storage_pop_storage_file(File* file, StorageData* storage) {
    // Walks the links rather than the entries, so the list head is unlinked in the same way as a
    // middle entry.
    for (StorageFile** link = &storage->files; *link != NULL; link = &(*link)->next) {
        StorageFile* entry = *link;
        if (identity_of(entry) == file->file_id && entry->file == file) {
            *link = entry->next;
            // The entry owns its path string, but file_data is not released here. The backend must
            // be done with its object by now, as the list's pointer to it goes with the entry.
            mavo_string_free(entry->path);
            free(entry);
            return true;
        }
    }
    return false;
}

void storage_set_storage_file_data(File* file, void* file_data, StorageData* storage) {
    StorageFile* entry = find_entry(file, storage);
    mavo_check(entry);
    entry->file_data = file_data;
}

void* storage_get_storage_file_data(File* file, StorageData* storage) {
    StorageFile* entry = find_entry(file, storage);
    mavo_check(entry);
    return entry->file_data;
}

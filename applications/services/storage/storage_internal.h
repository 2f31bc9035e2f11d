#pragma once
// The storage service's own records: the service record, one StorageData per storage with its backend and its
// open files, the client handle's fields, and the backend operation table. Only the service thread touches
// StorageData, the file lists and the backends.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/storage/filesystem_api.h"
#include "applications/services/storage/storage.h"
#include "lib/runtime/pubsub/pubsub.h"
#include "lib/runtime/string/string.h"
#include "lib/runtime/sync/sync.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ST_BKP = 0, // "/bkp"
    ST_EXT = 1, // "/ext"
    ST_MAX = 2, // any other path
} StorageType;

typedef enum {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
} StorageStatus;

typedef enum {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

struct File {
    uint32_t file_id; // identity of the handle's StorageFile entry, set when the open is registered
    FileType type;
    FS_Error error_id;         // of the last operation on this handle
    int32_t internal_error_id; // the backend's raw result of the last operation
    Storage* storage;
};

typedef struct StorageFile StorageFile;

// One open file or directory of a storage.
struct StorageFile {
    File* file;
    void* file_data;           // the backend's object
    MavoString* path;          // aliased path it was opened under
    FS_AccessMode access_mode; // 0 for directories
    StorageFile* next;
};

typedef struct FS_Api FS_Api;

typedef struct {
    const FS_Api* fs_api;
    void* data; // the backend's own
    StorageStatus status;
    StorageFile* files; // newest first
    uint32_t timestamp; // RTC seconds of the last change
    bool read_only;
} StorageData;

// The backend's operations. Paths are backend paths (volume prefix + the rest of the user path).
struct FS_Api {
    struct {
        bool (*open)(StorageData* storage, File* file, const char* path, FS_AccessMode access_mode,
                     FS_OpenMode open_mode);
        bool (*close)(StorageData* storage, File* file);
        uint16_t (*read)(StorageData* storage, File* file, void* buff, uint16_t bytes_to_read);
        uint16_t (*write)(StorageData* storage, File* file, const void* buff, uint16_t bytes_to_write);
        bool (*seek)(StorageData* storage, File* file, uint32_t offset, bool from_start);
        uint64_t (*tell)(StorageData* storage, File* file);
        bool (*truncate)(StorageData* storage, File* file);
        uint64_t (*size)(StorageData* storage, File* file);
        bool (*sync)(StorageData* storage, File* file);
        bool (*eof)(StorageData* storage, File* file);
    } file;
    struct {
        bool (*open)(StorageData* storage, File* file, const char* path);
        bool (*close)(StorageData* storage, File* file);
        bool (*read)(StorageData* storage, File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
        bool (*rewind)(StorageData* storage, File* file);
    } dir;
    struct {
        FS_Error (*stat)(StorageData* storage, const char* path, FileInfo* fileinfo);
        FS_Error (*remove)(StorageData* storage, const char* path);
        FS_Error (*mkdir)(StorageData* storage, const char* path);
        FS_Error (*fs_info)(StorageData* storage, const char* fs_path, uint64_t* total_space,
                            uint64_t* free_space);
        bool (*equivalent_path)(const char* path1, const char* path2);
    } common;
    struct {
        FS_Error (*mount)(StorageData* storage);
        FS_Error (*unmount)(StorageData* storage);
        FS_Error (*format)(StorageData* storage);
        FS_Error (*info)(StorageData* storage, SDInfo* info);
        const char* (*prefix)(StorageData* storage);
    } storage;
};

struct Storage {
    MavoMessageQueue* message_queue;
    MavoEventFlag* shutdown_gate; // bit 0: serving
    StorageData storage[ST_MAX];
    MavoPubSub* pubsub;
    MavoString* path_aliased; // the request's path after aliasing
    MavoString* path_storage; // the backend path built from it
};

#define STORAGE_SHUTDOWN_GATE_SERVING (1u << 0)

// Bookkeeping of one storage.
void storage_data_init(StorageData* storage);
StorageStatus storage_data_status(StorageData* storage);
const char* storage_data_status_text(StorageData* storage);
void storage_data_timestamp(StorageData* storage); // now
uint32_t storage_data_get_timestamp(StorageData* storage);
void storage_set_read_only(StorageData* storage, bool read_only);
bool storage_is_read_only(StorageData* storage);
bool storage_has_file(File* file, StorageData* storage);
// True when an open of path with access_mode conflicts with one that is registered: only readers share.
bool storage_path_already_open(MavoString* path, FS_AccessMode access_mode, StorageData* storage);
void storage_push_storage_file(File* file, MavoString* path, FS_AccessMode access_mode, StorageData* storage);
bool storage_pop_storage_file(File* file, StorageData* storage);
void storage_set_storage_file_data(File* file, void* file_data, StorageData* storage);
// The handle's entry must exist (fatal otherwise).
void* storage_get_storage_file_data(File* file, StorageData* storage);

// The creation of the POSIX adaptation layer's context (once).
void storage_posix_init(Storage* storage);

#ifdef __cplusplus
}
#endif

#pragma once
// The storage service's client API: every file operation of the system. Open the record "storage" for the
// Storage handle, allocate a File per open file or directory, and call these functions from any thread (not
// from interrupts). Each call is one request to the service thread and blocks until it answers.
//
// Paths begin with "/ext" (the card's user partition) or "/bkp" (its backup partition, read-only after
// start-up); "/data" and "/assets" become the calling application's folders under "/ext". Common operations
// answer an FS_Error; handle operations answer bool or a count and keep the error in the handle. Misuse (null
// handle or storage) is fatal.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "applications/services/storage/filesystem_api.h"
#include "lib/runtime/pubsub/pubsub.h"
#include "lib/runtime/string/string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_STORAGE "storage"

typedef struct Storage Storage;
typedef struct File File;

typedef enum {
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
} StorageEventType;

// Published on the service's hub, from the service thread.
typedef struct {
    uint8_t type; // StorageEventType
} StorageEvent;

// The service thread's entry (started by the launcher as "StorageSrv").
int32_t storage_srv(void* context);

MavoPubSub* storage_get_pubsub(Storage* storage);

// Handles: reused for any number of open/close cycles, of files and directories alike.
File* storage_file_alloc(Storage* storage);
// Closes the handle first when it is open.
void storage_file_free(File* file);
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);
const char* storage_error_get_desc(FS_Error error_id);
bool file_info_is_dir(const FileInfo* fileinfo);

// Waits while another open conflicts with this one, unless open_mode has FSOM_NONBLOCKING.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool storage_file_close(File* file);
size_t storage_file_read(File* file, void* buff, size_t bytes_to_read);
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write);
// From the start, or forward from the current position.
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_eof(File* file);
// Cuts the file at the current position.
bool storage_file_truncate(File* file);
// True for an existing file, false for a directory or nothing.
bool storage_file_exists(Storage* storage, const char* path);

// Always waits while another open conflicts.
bool storage_dir_open(File* file, const char* path);
bool storage_dir_close(File* file);
// Next entry; fileinfo and name may be null; name is cut to name_length bytes with its terminator. False at
// the end (FSE_NOT_EXIST) or on an error.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);

// fileinfo may be null.
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
// A file or an empty directory.
FS_Error storage_common_remove(Storage* storage, const char* path);
FS_Error storage_common_mkdir(Storage* storage, const char* path);
// After it the service serves nothing more.
FS_Error storage_common_shutdown(Storage* storage);

// True when the directory exists afterwards (made now or already there).
bool storage_simply_mkdir(Storage* storage, const char* path);
// Makes every missing directory of the path.
bool storage_simply_mkpath(Storage* storage, const char* path);
// A name for dirname/<name><fileextension> that does not exist yet: filename, or filename with the first free
// number appended when it still fits max_len. Directory and extension are not part of the result.
void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, MavoString* nextfilename, uint8_t max_len);

#ifdef __cplusplus
}
#endif

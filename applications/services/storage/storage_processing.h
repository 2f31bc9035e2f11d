#pragma once
// The service side of each request, on the service thread: path resolution and aliasing, and one handler per
// command answering what the protocol says.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/storage/storage_internal.h"
#include "applications/services/storage/storage_message.h"

#ifdef __cplusplus
extern "C" {
#endif

// Paths.
StorageType storage_get_type_by_path(MavoString* path);
// The storage that holds path: FSE_INVALID_NAME outside both roots, FSE_NOT_READY when not mounted.
FS_Error storage_get_data(Storage* app, MavoString* path, StorageData** storage);
// path_storage := the backend's prefix of the storage + path without its root; the text of path_storage.
const char* cstr_storage_path(Storage* app, StorageType type, MavoString* path);
void storage_process_alias(Storage* app, MavoString* path, MavoThreadId thread_id, bool create_folders);
// path_aliased := path with its alias applied; the storage holding it, as storage_get_data answers.
FS_Error storage_resolve(Storage* app, const char* path, MavoThreadId thread_id, bool create_folders,
                         StorageData** storage);

// Files and directories.
bool storage_process_file_open(Storage* app, SADataFOpen* data);
bool storage_process_file_close(Storage* app, SADataFile* data);
uint16_t storage_process_file_read(Storage* app, SADataFRead* data);
uint16_t storage_process_file_write(Storage* app, SADataFWrite* data);
bool storage_process_file_seek(Storage* app, SADataFSeek* data);
uint64_t storage_process_file_tell(Storage* app, SADataFile* data);
bool storage_process_file_truncate(Storage* app, SADataFile* data);
uint64_t storage_process_file_size(Storage* app, SADataFile* data);
bool storage_process_file_sync(Storage* app, SADataFile* data);
bool storage_process_file_eof(Storage* app, SADataFile* data);
bool storage_process_dir_open(Storage* app, SADataDOpen* data);
bool storage_process_dir_close(Storage* app, SADataFile* data);
bool storage_process_dir_read(Storage* app, SADataDRead* data);
bool storage_process_dir_rewind(Storage* app, SADataFile* data);

// Common and card requests.
FS_Error storage_process_common_timestamp(Storage* app, SADataCTimestamp* data);
FS_Error storage_process_common_stat(Storage* app, SADataCStat* data);
FS_Error storage_process_common_remove(Storage* app, SADataPath* data);
FS_Error storage_process_common_mkdir(Storage* app, SADataPath* data);
FS_Error storage_process_common_fs_info(Storage* app, SADataCFSInfo* data);
bool storage_process_common_equivalent_path(Storage* app, SADataCEquivPath* data);
FS_Error storage_process_sd_format(Storage* app, SADataPath* data);
FS_Error storage_process_sd_mkfs(Storage* app, SADataPath* data);
FS_Error storage_process_sd_unmount(Storage* app, SADataPath* data);
FS_Error storage_process_sd_mount(Storage* app, SADataPath* data);
FS_Error storage_process_sd_info(Storage* app, SAInfo* data);
FS_Error storage_process_sd_status(Storage* app, SADataPath* data);
void storage_process_shutdown(Storage* app);

#ifdef __cplusplus
}
#endif

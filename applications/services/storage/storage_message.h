#pragma once
// The request protocol between clients and the service thread: one 16-byte message per request, carrying the
// caller's answer flag and pointers to request and answer records in the caller's stack frame.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/storage/storage_internal.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/thread.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    StorageCommandFileOpen = 0,
    StorageCommandFileClose = 1,
    StorageCommandFileRead = 2,
    StorageCommandFileWrite = 3,
    StorageCommandFileSeek = 4,
    StorageCommandFileTell = 5,
    StorageCommandFileTruncate = 6,
    StorageCommandFileSize = 7,
    StorageCommandFileSync = 8,
    StorageCommandFileEof = 9,
    StorageCommandDirOpen = 10,
    StorageCommandDirClose = 11,
    StorageCommandDirRead = 12,
    StorageCommandDirRewind = 13,
    StorageCommandCommonTimestamp = 14,
    StorageCommandCommonStat = 15,
    StorageCommandCommonRemove = 16,
    StorageCommandCommonMkDir = 17,
    StorageCommandCommonFSInfo = 18,
    StorageCommandSDFormat = 19,
    StorageCommandSDMakePartitions = 20,
    StorageCommandSDUnmount = 21,
    StorageCommandSDInfo = 22,
    StorageCommandSDStatus = 23,
    StorageCommandCommonResolvePath = 24,
    StorageCommandSDMount = 25,
    StorageCommandCommonEquivalentPath = 26,
    StorageCommandBackupReadOnly = 27,
    StorageCommandCommonShutdown = 28,
} StorageCommand;

// The one-shot answer signal: the service sets bit 0 when the answer is ready.
typedef MavoEventFlag MavoApiLock;
#define MAVO_API_LOCK_EVENT (1u << 0)

typedef struct {
    File* file;
    const char* path;
    uint8_t access_mode; // FS_AccessMode
    uint8_t open_mode;   // FS_OpenMode
    MavoThreadId thread_id;
} SADataFOpen;

typedef struct {
    File* file;
    void* buff;
    uint16_t bytes_to_read;
} SADataFRead;

typedef struct {
    File* file;
    const void* buff;
    uint16_t bytes_to_write;
} SADataFWrite;

typedef struct {
    File* file;
    uint32_t offset;
    bool from_start;
} SADataFSeek;

typedef struct {
    File* file;
    const char* path;
    MavoThreadId thread_id;
} SADataDOpen;

typedef struct {
    File* file;
    FileInfo* fileinfo; // may be null
    char* name;         // may be null
    uint16_t name_length;
} SADataDRead;

typedef struct {
    const char* path;
    uint32_t* timestamp;
    MavoThreadId thread_id;
} SADataCTimestamp;

typedef struct {
    const char* path;
    FileInfo* fileinfo; // may be null
    MavoThreadId thread_id;
} SADataCStat;

typedef struct {
    const char* fs_path;
    uint64_t* total_space; // may be null
    uint64_t* free_space;  // may be null
    bool* is_read_only;
    MavoThreadId thread_id;
} SADataCFSInfo;

typedef struct {
    MavoString* path; // aliased in place
    MavoThreadId thread_id;
} SADataCResolvePath;

typedef struct {
    const char* path1;
    const char* path2;
    bool check_subdir;
    MavoThreadId thread_id;
} SADataCEquivPath;

typedef struct {
    uint32_t id;
} SADataError;

typedef struct {
    File* file;
} SADataFile;

typedef struct {
    const char* path;
    MavoThreadId thread_id;
} SADataPath;

typedef struct {
    const char* path;
    SDInfo* info;
    MavoThreadId thread_id;
} SAInfo;

typedef struct {
    bool readonly;
} SAReadOnly;

typedef union {
    SADataFOpen fopen;
    SADataFRead fread;
    SADataFWrite fwrite;
    SADataFSeek fseek;
    SADataDOpen dopen;
    SADataDRead dread;
    SADataCTimestamp ctimestamp;
    SADataCStat cstat;
    SADataCFSInfo cfsinfo;
    SADataCResolvePath cresolvepath;
    SADataCEquivPath cequivpath;
    SADataError error;
    SADataFile file;
    SADataPath path;
    SAInfo sdinfo;
    SAReadOnly readonly;
} SAData;

typedef union {
    bool bool_value;
    uint16_t uint16_value;
    uint64_t uint64_value;
    FS_Error error_value;
    const char* cstring_value;
} SAReturn;

// Addresses are held in 32 bits, as on the device: the answer flag lives on the heap, the records in the
// caller's task stack.
typedef struct {
    uint32_t lock;        // MavoApiLock*
    uint32_t command;     // StorageCommand
    uint32_t data;        // SAData*
    uint32_t return_data; // SAReturn*
} StorageMessage;

#define STORAGE_MESSAGE_QUEUE_LENGTH 8u

#ifdef __cplusplus
static_assert(sizeof(StorageMessage) == 16, "a storage message is 16 bytes");
#endif

// The 32-bit form of an address the message carries (fatal when it does not fit).
uint32_t storage_message_address(const void* pointer);

void storage_process_message(Storage* app, StorageMessage* message);

#ifdef __cplusplus
}
#endif

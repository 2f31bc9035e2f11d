// The client side of every request: one message on the service's queue, then a wait for its answer flag.
// Opens wait for a close anywhere in the system while another open conflicts; reads and writes go in chunks
// of what one request can carry.
#include <stdlib.h>

#include "applications/services/storage/storage.h"
#include "applications/services/storage/storage_internal.h"
#include "applications/services/storage/storage_message.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/thread.h"

// Packs each call's arguments into an SAData on the caller's stack and passes its address, with
// that of an SAReturn, to the service thread through storage_send. The caller sleeps until the
// service sets the lock's flag, which keeps those stack objects and the caller's buffers valid
// meanwhile. Opens go through storage_open, which can retry after closes, and reads and writes
// through storage_transfer, which splits them. The File handle carries state between calls: its
// type is set before an open is sent, and error_id is read after the answer.
#define TAG "StorageApi"

// The image's first byte: trace lines print addresses relative to it.
extern "C" const char __ehdr_start[] __attribute__((visibility("hidden")));

namespace {

// The largest value of the 16-bit chunk size and of the 16-bit count in the answer.
const size_t STORAGE_CHUNK_MAX = 65535;
const uint32_t STORAGE_CLOSE_EVENT = 1u << 0;

// Works on uintptr_t, so an address below the image wraps round instead of being an invalid
// pointer subtraction.
void* image_offset(uintptr_t address) {
    return (void*)(address - (uintptr_t)__ehdr_start);
}

// Each call makes its own lock, so threads can have requests under way at the same time without
// waking each other. data and answer may be null for a command that uses neither, as the shutdown
// does.
void storage_send(Storage* storage, StorageCommand command, SAData* data, SAReturn* answer) {
    mavo_check(storage);
    MavoApiLock* lock = mavo_event_flag_alloc();
    StorageMessage message = {storage_message_address(lock), (uint32_t)command, storage_message_address(data),
                              storage_message_address(answer)};
    mavo_check(mavo_message_queue_put(storage->message_queue, &message, MavoWaitForever) == MavoStatusOk);
    // There is no timeout. Returning earlier would leave the service with addresses into a stack
    // frame that is gone, and with a freed lock.
    mavo_event_flag_wait(lock, MAVO_API_LOCK_EVENT, MavoFlagWaitAny, MavoWaitForever);
    mavo_event_flag_free(lock);
}

// A request's answer, in the field its command fills; read as false, 0 or FSE_OK when the service leaves it.
bool storage_ask_bool(Storage* storage, StorageCommand command, SAData* data) {
    SAReturn answer;
    answer.bool_value = false;
    storage_send(storage, command, data, &answer);
    return answer.bool_value;
}

uint64_t storage_ask_u64(Storage* storage, StorageCommand command, SAData* data) {
    SAReturn answer;
    answer.uint64_value = 0;
    storage_send(storage, command, data, &answer);
    return answer.uint64_value;
}

FS_Error storage_ask_error(Storage* storage, StorageCommand command, SAData* data) {
    SAReturn answer;
    answer.error_value = FSE_OK;
    storage_send(storage, command, data, &answer);
    return answer.error_value;
}

// Stops on a null handle or one without a storage before any request is queued.
Storage* storage_of(File* file) {
    mavo_check(file);
    mavo_check(file->storage);
    return file->storage;
}

// For commands whose only argument is the handle. A false result may be a plain answer or a
// failure; error_id in the handle tells them apart.
bool storage_send_file(File* file, StorageCommand command) {
    SAData data;
    data.file.file = file;
    return storage_ask_bool(storage_of(file), command, &data);
}

uint64_t storage_send_file_u64(File* file, StorageCommand command) {
    SAData data;
    data.file.file = file;
    return storage_ask_u64(storage_of(file), command, &data);
}

FS_Error storage_send_path(Storage* storage, StorageCommand command, const char* path) {
    SAData data;
    data.path.path = path;
    // Taken here, on the calling thread: the service runs on its own thread and needs the caller's
    // ID to place "/data" and "/assets" in that application's folders.
    data.path.thread_id = mavo_thread_get_current_id();
    return storage_ask_error(storage, command, &data);
}

// Trace lines name the handle ("File" or "Dir") and its backend object by their offsets in the image.
void storage_trace_open(File* file, const char* kind, const char* path) {
    // Runs after the request, so it prints file_id as the open left it, and it also logs an open
    // that failed.
    mavo_log_print_format(MavoLogLevelTrace, TAG, "%s %p - %p open (%s)", kind, image_offset((uintptr_t)file),
                          image_offset(file->file_id), path);
}

bool storage_close(File* file, StorageCommand command, const char* kind) {
    bool result = storage_send_file(file, command);
    mavo_log_print_format(MavoLogLevelTrace, TAG, "%s %p - %p closed", kind, image_offset((uintptr_t)file),
                          image_offset(file->file_id));
    return result;
}

// A read or write in requests of at most STORAGE_CHUNK_MAX bytes; an error or a short chunk ends it.
size_t storage_transfer(File* file, StorageCommand command, uintptr_t buff, size_t bytes) {
    Storage* storage = storage_of(file);
    size_t total = 0;
    // A transfer of 150000 bytes takes requests of 65535, 65535 and 18930. Zero bytes send no
    // request and return 0.
    while (total < bytes) {
        size_t remaining = bytes - total;
        uint16_t chunk = (uint16_t)(remaining < STORAGE_CHUNK_MAX ? remaining : STORAGE_CHUNK_MAX);
        SAData data;
        if (command == StorageCommandFileRead) {
            // The buffer travels as an integer so that one routine serves both directions; const
            // is put back for the write.
            data.fread = {file, (void*)(buff + total), chunk};
        } else {
            data.fwrite = {file, (const void*)(buff + total), chunk};
        }
        SAReturn answer;
        answer.uint16_value = 0;
        storage_send(storage, command, &data, &answer);
        total += answer.uint16_value;
        // A short chunk means the end of the file or a full medium, so asking again would bring
        // nothing. Bytes already moved stay counted, and the caller learns the cause from
        // error_id.
        if (file->error_id != FSE_OK || answer.uint16_value < chunk) {
            break;
        }
    }
    return total;
}

// Runs on the service thread, with the hub held: only wakes the waiting opener.
void storage_close_event_callback(const void* message, void* context) {
    const StorageEvent* event = (const StorageEvent*)message;
    // Reacts to any close in the system, not only one of the wanted path; the opener finds out by
    // trying again.
    if (event->type == StorageEventTypeFileClose || event->type == StorageEventTypeDirClose) {
        mavo_event_flag_set((MavoEventFlag*)context, STORAGE_CLOSE_EVENT);
    }
}

// Sends the open; while it conflicts with another open and blocking is wanted, waits for the next close.
bool storage_open(File* file, StorageCommand command, SAData* data, FileType type, bool blocking) {
    Storage* storage = storage_of(file);
    // A conflict comes straight back as false, with FSE_ALREADY_OPEN in the handle.
    if (!blocking) {
        file->type = type;
        return storage_ask_bool(storage, command, data);
    }
    MavoEventFlag* closed = mavo_event_flag_alloc();
    // Subscribed before the first attempt: a close that falls between the refusal and the wait
    // still sets the flag, where a later subscription would miss it and could sleep for ever.
    MavoPubSubSubscription* subscription =
        mavo_pubsub_subscribe(storage_get_pubsub(storage), storage_close_event_callback, closed);
    bool opened = false;
    for (;;) {
        // Set ahead of each attempt, so it is in place when the service gets the request.
        file->type = type;
        opened = storage_ask_bool(storage, command, data);
        // Only a conflict is worth waiting for; other errors, such as a missing file, go back to
        // the caller at once.
        if (opened || file->error_id != FSE_ALREADY_OPEN) {
            break;
        }
        // A close during the attempt has already set the flag, so the wait ends at once and costs
        // at most one extra try.
        mavo_event_flag_wait(closed, STORAGE_CLOSE_EVENT, MavoFlagWaitAny, MavoWaitForever);
    }
    // Comes before the flag is freed, because the callback sets that flag.
    mavo_pubsub_unsubscribe(storage_get_pubsub(storage), subscription);
    mavo_event_flag_free(closed);
    return opened;
}

} // namespace

File* storage_file_alloc(Storage* storage) {
    mavo_check(storage);
    File* file = (File*)malloc(sizeof(File));
    // Lets storage_file_free drop a handle that was never opened without sending a close.
    file->type = FileTypeClosed;
    file->storage = storage;
    mavo_log_print_format(MavoLogLevelTrace, TAG, "File/Dir %p alloc", image_offset((uintptr_t)file));
    return file;
}

void storage_file_free(File* file) {
    mavo_check(file);
    if (storage_file_is_open(file)) {
        // Asked while the handle is open, since files and directories have different close
        // commands. The memory goes only after the close, which still works on the handle.
        if (storage_file_is_dir(file)) {
            storage_dir_close(file);
        } else {
            storage_file_close(file);
        }
    }
    mavo_log_print_format(MavoLogLevelTrace, TAG, "File/Dir %p free", image_offset((uintptr_t)file));
    free(file);
}

// Answered from the handle itself, without a request to the service.
bool storage_file_is_open(File* file) {
    mavo_check(file);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    mavo_check(file);
    return file->type == FileTypeOpenDir;
}

// Reads what the latest request left in the handle, so ask before using the handle again.
FS_Error storage_file_get_error(File* file) {
    mavo_check(file);
    return file->error_id;
}

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    SAData data;
    data.fopen.file = file;
    data.fopen.path = path;
    data.fopen.access_mode = (uint8_t)access_mode;
    // FSOM_NONBLOCKING is handled on this side and removed from the request: FSOM_CREATE_NEW with
    // it is 40, the service gets 8 and storage_open does not wait.
    data.fopen.open_mode = (uint8_t)(open_mode & ~FSOM_NONBLOCKING);
    data.fopen.thread_id = mavo_thread_get_current_id();
    bool result =
        storage_open(file, StorageCommandFileOpen, &data, FileTypeOpenFile, !(open_mode & FSOM_NONBLOCKING));
    storage_trace_open(file, "File", path);
    return result;
}

bool storage_file_close(File* file) {
    return storage_close(file, StorageCommandFileClose, "File");
}

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    return storage_transfer(file, StorageCommandFileRead, (uintptr_t)buff, bytes_to_read);
}

// The cast only lets both directions share storage_transfer; the data is const again in the
// request.
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    return storage_transfer(file, StorageCommandFileWrite, (uintptr_t)buff, bytes_to_write);
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    SAData data;
    data.fseek.file = file;
    data.fseek.offset = offset;
    data.fseek.from_start = from_start;
    return storage_ask_bool(storage_of(file), StorageCommandFileSeek, &data);
}

// A result of 0 is also what remains when the service fills in nothing, so check
// storage_file_get_error where the difference matters.
uint64_t storage_file_tell(File* file) {
    return storage_send_file_u64(file, StorageCommandFileTell);
}

uint64_t storage_file_size(File* file) {
    return storage_send_file_u64(file, StorageCommandFileSize);
}

bool storage_file_eof(File* file) {
    return storage_send_file(file, StorageCommandFileEof);
}

bool storage_file_truncate(File* file) {
    return storage_send_file(file, StorageCommandFileTruncate);
}

bool storage_dir_open(File* file, const char* path) {
    SAData data;
    data.dopen.file = file;
    data.dopen.path = path;
    data.dopen.thread_id = mavo_thread_get_current_id();
    // The same data serves each retry, as it stays on this stack until storage_open returns.
    bool result = storage_open(file, StorageCommandDirOpen, &data, FileTypeOpenDir, true);
    storage_trace_open(file, "Dir", path);
    return result;
}

bool storage_dir_close(File* file) {
    return storage_close(file, StorageCommandDirClose, "Dir");
}

bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    SAData data;
    data.dread.file = file;
    // The service writes to fileinfo and name directly, in the caller's memory, before the call
    // returns.
    data.dread.fileinfo = fileinfo;
    data.dread.name = name;
    data.dread.name_length = name_length;
    return storage_ask_bool(storage_of(file), StorageCommandDirRead, &data);
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    SAData data;
    data.cstat.path = path;
    data.cstat.fileinfo = fileinfo;
    data.cstat.thread_id = mavo_thread_get_current_id();
    return storage_ask_error(storage, StorageCommandCommonStat, &data);
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonRemove, path);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonMkDir, path);
}

FS_Error storage_common_shutdown(Storage* storage) {
    // Nothing goes in and nothing is read back, so FSE_OK only says that the service answered. It
    // must be the last request: a later one would wait without end for its flag.
    storage_send(storage, StorageCommandCommonShutdown, NULL, NULL);
    return FSE_OK;
}

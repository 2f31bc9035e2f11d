/*
 * Implements the stream operations on a storage file. Most calls pass straight to the storage
 * service, while seek adds its own range rules. Deleting and inserting in the middle goes through
 * a second file stream on a scratch file: the edited content is assembled there, copied back over
 * the original, and the scratch file is removed. That edit uses the generic stream helpers for
 * both sides and needs the file open for reading and writing.
 */
#include "lib/toolbox/stream/file_stream.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/toolbox/stream/stream_i.h"

#define SCRATCH_FOLDER "/ext"
#define SCRATCH_NAME ".scratch"
#define SCRATCH_EXTENSION ".pad"
#define SCRATCH_NAME_MAX 255

typedef struct {
    // Must stay the first member, so that a Stream* can be cast to FileStream* and back.
    Stream stream_base;
    // Kept after allocation because each edit needs it to name, open and remove a scratch file.
    Storage* storage;
    File* file;
} FileStream;

static void file_stream_free(Stream* stream);
static bool file_stream_eof(Stream* stream);
static void file_stream_clean(Stream* stream);
static bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
static size_t file_stream_tell(Stream* stream);
static size_t file_stream_size(Stream* stream);
static size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size);
static size_t file_stream_read(Stream* stream, uint8_t* data, size_t size);
static bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                                          const void* ctx);

static const StreamVTable file_stream_vtable = {
    file_stream_free,  file_stream_eof,  file_stream_clean,
    file_stream_seek,  file_stream_tell, file_stream_size,
    file_stream_write, file_stream_read, file_stream_delete_and_insert,
};

static FileStream* file_stream_cast(Stream* stream) {
    mavo_check(stream);
    // Rejects other kinds of stream, including a buffered one, whose memory layout differs.
    mavo_check(stream->vtable == &file_stream_vtable);
    return (FileStream*)stream;
}

Stream* file_stream_alloc(Storage* storage) {
    mavo_check(storage);
    FileStream* stream = (FileStream*)calloc(1, sizeof(FileStream));
    stream->stream_base.vtable = &file_stream_vtable;
    stream->storage = storage;
    stream->file = storage_file_alloc(storage);
    return &stream->stream_base;
}

bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    FileStream* file_stream = file_stream_cast(stream);
    return storage_file_open(file_stream->file, path, access_mode, open_mode);
}

bool file_stream_close(Stream* stream) {
    FileStream* file_stream = file_stream_cast(stream);
    return storage_file_close(file_stream->file);
}

static void file_stream_free(Stream* stream) {
    FileStream* file_stream = (FileStream*)stream;
    storage_file_free(file_stream->file);
    free(file_stream);
}

static bool file_stream_eof(Stream* stream) {
    return storage_file_eof(((FileStream*)stream)->file);
}

static void file_stream_clean(Stream* stream) {
    File* file = ((FileStream*)stream)->file;
    // Truncation cuts at the current position, so moving to 0 first is what empties the file.
    storage_file_seek(file, 0, true);
    storage_file_truncate(file);
}

// Targets from 0 up to and including the size are accepted. Outside that range the file moves to
// the nearer end and the result is false: in a 100-byte file at 90, +20 leaves it at 100 and -95
// leaves it at 0. Callers that need the old position after a failure must restore it themselves.
static bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    File* file = ((FileStream*)stream)->file;
    // 64-bit arithmetic keeps position plus offset from overflowing before the range tests.
    int64_t size = (int64_t)storage_file_size(file);
    int64_t target;
    switch (offset_type) {
    case StreamOffsetFromStart:
        target = offset;
        break;
    case StreamOffsetFromEnd:
        target = size + offset;
        break;
    case StreamOffsetFromCurrent:
        target = (int64_t)storage_file_tell(file) + offset;
        break;
    default:
        storage_file_seek(file, 0, true);
        return false;
    }
    if (target < 0) {
        storage_file_seek(file, 0, true);
        return false;
    }
    if (target > size) {
        storage_file_seek(file, (uint32_t)size, true);
        return false;
    }
    return storage_file_seek(file, (uint32_t)target, true);
}

static size_t file_stream_tell(Stream* stream) {
    return (size_t)storage_file_tell(((FileStream*)stream)->file);
}

static size_t file_stream_size(Stream* stream) {
    return (size_t)storage_file_size(((FileStream*)stream)->file);
}

static size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    return storage_file_write(((FileStream*)stream)->file, data, size);
}

static size_t file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    return storage_file_read(((FileStream*)stream)->file, data, size);
}

// Builds the edited content in a scratch file: the bytes before the position, the inserted bytes, the bytes
// after the deleted ones; then copies it back over the stream.
static bool file_stream_edit_through(FileStream* file_stream, Stream* scratch, size_t delete_size,
                                     StreamWriteCB write_callback, const void* ctx) {
    Stream* stream = &file_stream->stream_base;
    // Position and size are taken before the rewind, as the later steps are all computed from
    // them.
    size_t position = stream_tell(stream);
    size_t size = stream_size(stream);
    if (!stream_rewind(stream) || stream_copy(stream, scratch, position) != position) {
        return false;
    }
    // In a 10-byte stream at position 4, deleting 3 leaves a rest of 3; deleting 50 is limited to
    // the 6 bytes that remain, with a rest of 0.
    size_t deleted = delete_size < size - position ? delete_size : size - position;
    size_t rest = size - position - deleted;
    // The stream has only been read so far and stands at position again after the prefix copy, so
    // a callback that returns false leaves its content unchanged.
    if (write_callback && !write_callback(scratch, ctx)) {
        return false;
    }
    // The inserted bytes end here in the scratch file, which is also where the stream must stand
    // after the edit. The callback reports no length, so it is taken from the position.
    size_t new_position = stream_tell(scratch);
    // Skips the deleted bytes, then appends what followed them.
    if (!stream_seek(stream, (int32_t)deleted, StreamOffsetFromCurrent) ||
        stream_copy(stream, scratch, rest) != rest) {
        return false;
    }
    size_t new_size = stream_tell(scratch);
    // The original content is overwritten only from this copy on. With 4 bytes kept, 2 inserted
    // and 3 of rest, new_size is 9.
    if (!stream_rewind(stream) || !stream_rewind(scratch) ||
        stream_copy(scratch, stream, new_size) != new_size) {
        return false;
    }
    // After a shrinking edit the old tail still follows the copied bytes; the file stands at
    // new_size, so truncating there removes it.
    return storage_file_truncate(file_stream->file) &&
           stream_seek(stream, (int32_t)new_position, StreamOffsetFromStart);
}

static bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                                          const void* ctx) {
    FileStream* file_stream = (FileStream*)stream;
    MavoString* name = mavo_string_alloc();
    // The folder and extension given here must match those in the path built below, or the name
    // found free would not be the one opened.
    storage_get_next_filename(file_stream->storage, SCRATCH_FOLDER, SCRATCH_NAME, SCRATCH_EXTENSION, name,
                              SCRATCH_NAME_MAX);
    MavoString* path =
        mavo_string_alloc_printf(SCRATCH_FOLDER "/%s" SCRATCH_EXTENSION, mavo_string_get_cstr(name));
    Stream* scratch = file_stream_alloc(file_stream->storage);
    bool result = false;
    if (file_stream_open(scratch, mavo_string_get_cstr(path), FSAM_READ_WRITE, FSOM_CREATE_NEW)) {
        result = file_stream_edit_through(file_stream, scratch, delete_size, write_callback, ctx);
        // The scratch stream is released before its file is removed, and both happen whether or
        // not the edit succeeded.
        stream_free(scratch);
        storage_common_remove(file_stream->storage, mavo_string_get_cstr(path));
    } else {
        // The scratch file could not be opened, so only the stream object is released and nothing
        // is removed from storage.
        stream_free(scratch);
    }
    mavo_string_free(path);
    mavo_string_free(name);
    return result;
}

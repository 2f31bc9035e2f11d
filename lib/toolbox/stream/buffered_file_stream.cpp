/*
 * Puts one StreamCache in front of a file stream and uses it either for reading ahead or for
 * collecting writes, never both at once. sync_pending tells which: reading, seeking and editing
 * first write pending bytes out, and the first write after reading first moves the file back over
 * the bytes read ahead. The file's own position therefore differs from the logical one while the
 * cache is in use, and tell, size and eof correct for that. Operations reach these functions
 * through the vtable; open, sync and close are called directly.
 */
#include "lib/toolbox/stream/buffered_file_stream.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/toolbox/stream/file_stream.h"
#include "lib/toolbox/stream/stream_cache.h"
#include "lib/toolbox/stream/stream_i.h"

// Without pending writes the cache is a read-ahead window that ends at the file's position; with them it
// holds bytes that belong at the file's position.
typedef struct {
    // Must stay the first member: the casts between Stream* and BufferedFileStream* rely on both
    // having the same address.
    Stream stream_base;
    Stream* file_stream;
    StreamCache* cache;
    // True while the cache holds written bytes that the file has not received.
    bool sync_pending;
} BufferedFileStream;

static void buffered_file_stream_free(Stream* stream);
static bool buffered_file_stream_eof(Stream* stream);
static void buffered_file_stream_clean(Stream* stream);
static bool buffered_file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
static size_t buffered_file_stream_tell(Stream* stream);
static size_t buffered_file_stream_size(Stream* stream);
static size_t buffered_file_stream_write(Stream* stream, const uint8_t* data, size_t size);
static size_t buffered_file_stream_read(Stream* stream, uint8_t* data, size_t size);
static bool buffered_file_stream_delete_and_insert(Stream* stream, size_t delete_size,
                                                   StreamWriteCB write_callback, const void* ctx);

static const StreamVTable buffered_file_stream_vtable = {
    buffered_file_stream_free,  buffered_file_stream_eof,  buffered_file_stream_clean,
    buffered_file_stream_seek,  buffered_file_stream_tell, buffered_file_stream_size,
    buffered_file_stream_write, buffered_file_stream_read, buffered_file_stream_delete_and_insert,
};

static BufferedFileStream* buffered_file_stream_cast(Stream* stream) {
    mavo_check(stream);
    // The vtable address identifies the type, so passing another kind of stream to open, sync or
    // close is fatal.
    mavo_check(stream->vtable == &buffered_file_stream_vtable);
    return (BufferedFileStream*)stream;
}

Stream* buffered_file_stream_alloc(Storage* storage) {
    BufferedFileStream* stream = (BufferedFileStream*)calloc(1, sizeof(BufferedFileStream));
    stream->stream_base.vtable = &buffered_file_stream_vtable;
    stream->file_stream = file_stream_alloc(storage);
    stream->cache = stream_cache_alloc();
    return &stream->stream_base;
}

bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode,
                               FS_OpenMode open_mode) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    // Bytes still pending from an earlier file are discarded here, so close or sync before opening
    // again.
    stream_cache_drop(buffered->cache);
    buffered->sync_pending = false;
    return file_stream_open(buffered->file_stream, path, access_mode, open_mode);
}

// Writes the pending bytes and leaves the file at the logical position.
static bool buffered_file_stream_flush(BufferedFileStream* buffered) {
    if (!buffered->sync_pending) {
        return true;
    }
    // Must be computed before the flush, which resets both the size and the position of the cache.
    size_t behind = stream_cache_size(buffered->cache) - stream_cache_pos(buffered->cache);
    bool result = stream_cache_flush(buffered->cache, buffered->file_stream);
    // stream_cache_flush empties the cache even after a short write, so nothing is left to retry
    // and the flag is cleared on either result.
    buffered->sync_pending = false;
    if (result && behind > 0) {
        result = stream_seek(buffered->file_stream, -(int32_t)behind, StreamOffsetFromCurrent);
    }
    return result;
}

// Moves the file back from the end of the read-ahead window to the logical position.
static bool buffered_file_stream_give_back(BufferedFileStream* buffered) {
    // With a full window of 1024 bytes read from offset 0 and 100 of them handed out, the file
    // stands at 1024 and moves back 924, to 100.
    size_t ahead = stream_cache_size(buffered->cache) - stream_cache_pos(buffered->cache);
    stream_cache_drop(buffered->cache);
    return ahead == 0 || stream_seek(buffered->file_stream, -(int32_t)ahead, StreamOffsetFromCurrent);
}

// Either way the cache ends empty and the file stands at the logical position.
static bool buffered_file_stream_settle(BufferedFileStream* buffered) {
    return buffered->sync_pending ? buffered_file_stream_flush(buffered)
                                  : buffered_file_stream_give_back(buffered);
}

bool buffered_file_stream_sync(Stream* stream) {
    return buffered_file_stream_flush(buffered_file_stream_cast(stream));
}

bool buffered_file_stream_close(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    // A failed flush does not stop the close; the failure is reported through the combined result.
    bool synced = buffered_file_stream_flush(buffered);
    stream_cache_drop(buffered->cache);
    bool closed = file_stream_close(buffered->file_stream);
    return synced && closed;
}

static void buffered_file_stream_free(Stream* stream) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    // The flush needs both the file stream and the cache, so it comes before they are freed. Its
    // result is dropped here; buffered_file_stream_close is the call that reports it.
    buffered_file_stream_flush(buffered);
    stream_free(buffered->file_stream);
    stream_cache_free(buffered->cache);
    free(buffered);
}

static bool buffered_file_stream_eof(Stream* stream) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    // With writes pending the file stands at the start of the cached bytes, so its own end test
    // says nothing about the logical position.
    if (buffered->sync_pending) {
        return buffered_file_stream_tell(stream) >= buffered_file_stream_size(stream);
    }
    // The file reaches its end as soon as the last bytes are cached, so the stream is at its end
    // only when those have been handed out too.
    return stream_eof(buffered->file_stream) && stream_cache_at_end(buffered->cache);
}

static void buffered_file_stream_clean(Stream* stream) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    // Pending bytes are dropped rather than written, since the content is being emptied anyway.
    stream_cache_drop(buffered->cache);
    buffered->sync_pending = false;
    stream_clean(buffered->file_stream);
}

static bool buffered_file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    if (buffered->sync_pending) {
        if (!buffered_file_stream_flush(buffered)) {
            return false;
        }
        // The flush left the file at the logical position with an empty cache, so even a relative
        // offset can be passed on unchanged.
        return stream_seek(buffered->file_stream, offset, offset_type);
    }
    if (offset_type != StreamOffsetFromCurrent) {
        // An absolute target does not depend on the window, so the window is dropped without first
        // moving the file back.
        stream_cache_drop(buffered->cache);
        return stream_seek(buffered->file_stream, offset, offset_type);
    }
    // A target inside the window, or at its end, only moves the cache position and costs no file
    // access.
    int32_t moved = stream_cache_seek(buffered->cache, offset);
    if (moved == offset) {
        return true;
    }
    // The file is ahead of the logical position by the cached bytes not handed out yet.
    int32_t ahead = (int32_t)(stream_cache_size(buffered->cache) - stream_cache_pos(buffered->cache));
    stream_cache_drop(buffered->cache);
    // Window of 1024 bytes read from offset 5000, 100 handed out: the file is at 6024 and the
    // logical position is 5100. Seeking by -300 moves the cache by -100 and leaves 1024 ahead, so
    // the file moves by -300 + 100 - 1024 = -1224, to 4800.
    return stream_seek(buffered->file_stream, offset - moved - ahead, StreamOffsetFromCurrent);
}

static size_t buffered_file_stream_tell(Stream* stream) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    size_t file_position = stream_tell(buffered->file_stream);
    if (buffered->sync_pending) {
        return file_position + stream_cache_pos(buffered->cache);
    }
    // The file stands at the end of the window, so the bytes not handed out yet are subtracted:
    // 1024 + 100 - 1024 gives 100.
    return file_position + stream_cache_pos(buffered->cache) - stream_cache_size(buffered->cache);
}

static size_t buffered_file_stream_size(Stream* stream) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    size_t file_size = stream_size(buffered->file_stream);
    if (buffered->sync_pending) {
        // Pending bytes may overwrite existing content, extend it, or both: with a 500-byte file
        // standing at 480 and 50 bytes cached, the size is 530.
        size_t cached_end = stream_tell(buffered->file_stream) + stream_cache_size(buffered->cache);
        return cached_end > file_size ? cached_end : file_size;
    }
    return file_size;
}

static size_t buffered_file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    // The read-ahead window has to go first; otherwise the new bytes would be mixed with it and
    // land after it in the file.
    if (!buffered->sync_pending && !buffered_file_stream_give_back(buffered)) {
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        done += stream_cache_write(buffered->cache, data + done, size - done);
        buffered->sync_pending = true;
        // A full cache is written out at once, because stream_cache_write accepts nothing more and
        // the loop would stop advancing.
        if (stream_cache_size(buffered->cache) == STREAM_CACHE_SIZE) {
            size_t cached = stream_cache_size(buffered->cache);
            if (!buffered_file_stream_flush(buffered)) {
                // What was cached may not have reached the file.
                return done > cached ? done - cached : 0;
            }
        }
    }
    return done;
}

static size_t buffered_file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    // The cache is about to be refilled from the file, so pending bytes must leave it first.
    if (buffered->sync_pending && !buffered_file_stream_flush(buffered)) {
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        done += stream_cache_read(buffered->cache, data + done, size - done);
        // Reached only when the cache has been used up, so the refill overwrites nothing unread. A
        // refill of 0 bytes ends the read with what was gathered so far.
        if (done < size && stream_cache_fill(buffered->cache, buffered->file_stream) == 0) {
            break;
        }
    }
    return done;
}

static bool buffered_file_stream_delete_and_insert(Stream* stream, size_t delete_size,
                                                   StreamWriteCB write_callback, const void* ctx) {
    BufferedFileStream* buffered = (BufferedFileStream*)stream;
    // The file stream edits at its own position, which must first be made equal to the logical
    // one, with no cached bytes left to go stale.
    if (!buffered_file_stream_settle(buffered)) {
        return false;
    }
    return stream_delete_and_insert(buffered->file_stream, delete_size, write_callback, ctx);
}

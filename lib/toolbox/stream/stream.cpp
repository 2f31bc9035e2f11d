/*
 * Dispatches stream operations through each stream's vtable and builds line reading, character
 * search and copying on top of them. These helpers use only the generic operations, so they work
 * on plain and buffered streams alike. They read in blocks and then seek back to the exact byte,
 * which means the stream must support relative seeking. A read shorter than requested is taken as
 * the end of the data.
 */
#include "lib/toolbox/stream/stream.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/toolbox/stream/stream_i.h"

#define STREAM_LINE_BLOCK 32
#define STREAM_SEARCH_BLOCK 32
#define STREAM_COPY_BUFFER 512

void stream_free(Stream* stream) {
    mavo_check(stream);
    // The implementation releases the whole object, so the pointer must not be used afterwards.
    stream->vtable->free(stream);
}

bool stream_eof(Stream* stream) {
    mavo_check(stream);
    return stream->vtable->eof(stream);
}

void stream_clean(Stream* stream) {
    mavo_check(stream);
    stream->vtable->clean(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    mavo_check(stream);
    return stream->vtable->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    mavo_check(stream);
    return stream->vtable->tell(stream);
}

size_t stream_size(Stream* stream) {
    mavo_check(stream);
    return stream->vtable->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    mavo_check(stream);
    return stream->vtable->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    mavo_check(stream);
    return stream->vtable->read(stream, data, size);
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                              const void* ctx) {
    mavo_check(stream);
    return stream->vtable->delete_and_insert(stream, delete_size, write_callback, ctx);
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

// Reads 32 bytes at a time and returns the surplus by seeking back. For "ab\r\ncd" the line feed
// is at index 3 of 6 bytes, so the result is "ab\n" and the stream moves back 2, to "c".
bool stream_read_line(Stream* stream, MavoString* str_result) {
    mavo_check(str_result);
    mavo_string_reset(str_result);
    uint8_t block[STREAM_LINE_BLOCK];
    for (;;) {
        size_t count = stream_read(stream, block, sizeof(block));
        for (size_t i = 0; i < count; i++) {
            char c = (char)block[i];
            // Dropped wherever it occurs, not just before a line feed.
            if (c == '\r') {
                continue;
            }
            mavo_string_push_back(str_result, c);
            if (c == '\n') {
                // Give back what was read past the line end.
                stream_seek(stream, -(int32_t)(count - i - 1), StreamOffsetFromCurrent);
                return true;
            }
        }
        if (count < sizeof(block)) {
            break;
        }
    }
    // A last line without a line feed still counts. An empty line in the middle yields "\n", so
    // false means that no characters were left to return.
    return !mavo_string_empty(str_result);
}

// Moves to an absolute position relative to the current one, so a cache in front of the file can serve it.
static bool stream_move_to(Stream* stream, size_t position) {
    // The difference is signed, so both positions must fit in int32_t.
    return stream_seek(stream, (int32_t)position - (int32_t)stream_tell(stream), StreamOffsetFromCurrent);
}

static bool stream_seek_to_char_forward(Stream* stream, char c) {
    // Starts one byte further on, so that repeated calls advance from match to match instead of
    // finding the same one again. At the end of the stream this seek fails and the search ends.
    if (!stream_seek(stream, 1, StreamOffsetFromCurrent)) {
        return false;
    }
    uint8_t block[STREAM_SEARCH_BLOCK];
    for (;;) {
        // Taken before the read, which moves the position; a match at index i lies at block_start
        // + i.
        size_t block_start = stream_tell(stream);
        size_t count = stream_read(stream, block, sizeof(block));
        for (size_t i = 0; i < count; i++) {
            if (block[i] == (uint8_t)c) {
                return stream_move_to(stream, block_start + i);
            }
        }
        if (count < sizeof(block)) {
            return false;
        }
    }
}

static bool stream_seek_to_char_backward(Stream* stream, char c) {
    uint8_t block[STREAM_SEARCH_BLOCK];
    size_t window_end = stream_tell(stream);
    // Windows run from the position towards the start without overlap: from 70 they cover 38 to
    // 69, 6 to 37 and 0 to 5. The byte at the starting position itself is not examined.
    while (window_end > 0) {
        size_t length = window_end < sizeof(block) ? window_end : sizeof(block);
        size_t window_start = window_end - length;
        // A failed move or a short read of bytes known to be there ends the search unfound.
        if (!stream_move_to(stream, window_start) || stream_read(stream, block, length) != length) {
            return false;
        }
        // Scanned from the last byte down, so the match nearest to the starting position wins.
        for (size_t i = length; i > 0; i--) {
            if (block[i - 1] == (uint8_t)c) {
                return stream_move_to(stream, window_start + i - 1);
            }
        }
        // A window shorter than the block began at 0, so nothing lies before it.
        if (length < sizeof(block)) {
            break;
        }
        window_end = window_start;
    }
    return false;
}

bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction) {
    size_t start = stream_tell(stream);
    bool found = direction == StreamDirectionForward ? stream_seek_to_char_forward(stream, c)
                                                     : stream_seek_to_char_backward(stream, c);
    if (!found) {
        // The failed search has moved the stream, possibly to one of its ends, so the starting
        // position is restored here for both directions.
        stream_move_to(stream, start);
    }
    return found;
}

size_t stream_copy(Stream* from, Stream* to, size_t size) {
    uint8_t* buffer = (uint8_t*)malloc(STREAM_COPY_BUFFER);
    size_t copied = 0;
    while (copied < size) {
        // Copying 1200 bytes takes chunks of 512, 512 and 176.
        size_t chunk = size - copied < STREAM_COPY_BUFFER ? size - copied : STREAM_COPY_BUFFER;
        size_t read = stream_read(from, buffer, chunk);
        size_t written = read > 0 ? stream_write(to, buffer, read) : 0;
        // Counts only bytes that were both read and written. After a short write, from has already
        // advanced past the returned count.
        copied += written < read ? written : read;
        if (read < chunk || written < read) {
            break;
        }
    }
    free(buffer);
    return copied;
}

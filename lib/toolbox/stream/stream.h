#pragma once
// Streams: positioned byte sequences behind one table of operations, so that line readers and copy helpers
// work the same on any backing store. A null stream is fatal in every call.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/runtime/string/string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Stream Stream;

typedef enum {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

// Writes the bytes to insert into stream; false aborts the edit.
typedef bool (*StreamWriteCB)(Stream* stream, const void* context);

void stream_free(Stream* stream);
bool stream_eof(Stream* stream);
// Empties the stream.
void stream_clean(Stream* stream);
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);
// Replaces delete_size bytes at the position (fewer at the end) by what write_callback writes (nothing when
// it is null); the position ends after the inserted bytes.
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                              const void* ctx);

bool stream_rewind(Stream* stream);
// The next line with its line feed and without carriage returns; true when the result is not empty.
bool stream_read_line(Stream* stream, MavoString* str_result);
// Stands on the next c after the position (forward) or the nearest c before it (backward); when there is none
// the position stays and the result is false.
bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction);
// Bytes fully copied; a short read or write ends the copy.
size_t stream_copy(Stream* from, Stream* to, size_t size);

#ifdef __cplusplus
}
#endif

#pragma once
// A 1024-byte window of a stream, for reading ahead and collecting writes.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/toolbox/stream/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_CACHE_SIZE 1024

typedef struct StreamCache StreamCache;

StreamCache* stream_cache_alloc(void);
void stream_cache_free(StreamCache* cache);
void stream_cache_drop(StreamCache* cache);
bool stream_cache_at_end(StreamCache* cache);
size_t stream_cache_size(StreamCache* cache);
size_t stream_cache_pos(StreamCache* cache);
// Replaces the content by up to 1024 bytes read from stream; the count.
size_t stream_cache_fill(StreamCache* cache, Stream* stream);
// Writes every cached byte to stream and empties the cache; true when all were written.
bool stream_cache_flush(StreamCache* cache, Stream* stream);
size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size);
size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size);
// Moves the position by offset, clamped to the cached bytes; the distance moved.
int32_t stream_cache_seek(StreamCache* cache, int32_t offset);

#ifdef __cplusplus
}
#endif

/*
 * Holds one fixed block of bytes with a fill size and a position inside it. Reads, writes and
 * seeks work at the position and report how much they managed, so the caller loops and decides
 * when to fill from or flush to a stream. The cache does not record whether its bytes are
 * read-ahead or unsaved; its owner must track that.
 */
#include "lib/toolbox/stream/stream_cache.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"

struct StreamCache {
    uint8_t data[STREAM_CACHE_SIZE];
    // Number of valid bytes in data; position never exceeds it, which several functions check.
    size_t data_size;
    size_t position;
};

StreamCache* stream_cache_alloc(void) {
    return (StreamCache*)calloc(1, sizeof(StreamCache));
}

void stream_cache_free(StreamCache* cache) {
    mavo_check(cache);
    free(cache);
}

void stream_cache_drop(StreamCache* cache) {
    mavo_check(cache);
    cache->data_size = 0;
    cache->position = 0;
}

bool stream_cache_at_end(StreamCache* cache) {
    mavo_check(cache);
    mavo_check(cache->position <= cache->data_size);
    return cache->position == cache->data_size;
}

size_t stream_cache_size(StreamCache* cache) {
    mavo_check(cache);
    return cache->data_size;
}

size_t stream_cache_pos(StreamCache* cache) {
    mavo_check(cache);
    return cache->position;
}

size_t stream_cache_fill(StreamCache* cache, Stream* stream) {
    mavo_check(cache);
    // Replaces whatever was cached, so unread or unsaved bytes must be dealt with before the call.
    cache->data_size = stream_read(stream, cache->data, STREAM_CACHE_SIZE);
    cache->position = 0;
    return cache->data_size;
}

bool stream_cache_flush(StreamCache* cache, Stream* stream) {
    mavo_check(cache);
    // Writes the valid bytes from the start of the cache, whatever the position is.
    size_t written = stream_write(stream, cache->data, cache->data_size);
    bool complete = written == cache->data_size;
    stream_cache_drop(cache);
    return complete;
}

size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size) {
    mavo_check(cache);
    mavo_check(cache->position <= cache->data_size);
    size_t count = cache->data_size - cache->position;
    if (count > size) {
        count = size;
    }
    memcpy(data, cache->data + cache->position, count);
    cache->position += count;
    return count;
}

size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size) {
    mavo_check(cache);
    mavo_check(cache->position <= cache->data_size);
    // Room is counted from the position, not from the end of the valid bytes, so a write can
    // overwrite them. At the end of the block the result is 0.
    size_t count = STREAM_CACHE_SIZE - cache->position;
    if (count > size) {
        count = size;
    }
    memcpy(cache->data + cache->position, data, count);
    cache->position += count;
    // Only a write past the valid bytes extends them: with 10 valid and position 4, writing 3
    // leaves the size at 10, while writing 8 makes it 12.
    if (cache->position > cache->data_size) {
        cache->data_size = cache->position;
    }
    return count;
}

int32_t stream_cache_seek(StreamCache* cache, int32_t offset) {
    mavo_check(cache);
    mavo_check(cache->position <= cache->data_size);
    int32_t moved = offset;
    // Widened before negation because the most negative int32_t has no positive counterpart in 32
    // bits.
    if (offset < 0 && (size_t)(-(int64_t)offset) > cache->position) {
        moved = -(int32_t)cache->position;
    } else if (offset > 0 && (size_t)offset > cache->data_size - cache->position) {
        moved = (int32_t)(cache->data_size - cache->position);
    }
    // moved is limited to the valid bytes: with 10 valid and position 4, an offset of 20 gives 6
    // and one of -9 gives -4. The caller compares it with offset to see what remains.
    cache->position = (size_t)((int64_t)cache->position + moved);
    return moved;
}

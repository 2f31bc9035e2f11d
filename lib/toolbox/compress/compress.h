#pragma once
// Compressed stream decoders: a gzip or heatshrink byte source, pulled through a read callback, read as its
// uncompressed bytes. They seek forward only; reset starts over (the caller rewinds the source itself).

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    CompressTypeHeatshrink = 0,
    CompressTypeGzip = 1,
    CompressTypeMax = 2,
} CompressType;

typedef struct {
    uint16_t window_sz2;
    uint16_t lookahead_sz2;
    uint16_t input_buffer_sz;
} CompressConfigHeatshrink;

// Up to size compressed bytes into buffer: the count, 0 at the end of the source, negative on an error.
typedef int32_t (*CompressIoCallback)(void* context, uint8_t* buffer, size_t size);

typedef struct CompressStreamDecoder CompressStreamDecoder;

// config is a CompressConfigHeatshrink* for heatshrink and unused for gzip. Null when the decoder cannot be
// set up (zlib refuses, or a window or look-ahead size heatshrink does not support).
CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type, const void* config,
                                                     CompressIoCallback read_cb, void* read_context);
void compress_stream_decoder_free(CompressStreamDecoder* decoder);
// Bytes produced, or -1 on an error.
ssize_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size);
// Forward only: a position behind the produced count is fatal.
bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position);
size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder);
bool compress_stream_decoder_reset(CompressStreamDecoder* decoder);

#ifdef __cplusplus
}
#endif

#pragma once
// The decoder object and the per-format operation tables.

#include <zlib.h>

#include "lib/toolbox/compress/compress.h"
#include "platform/heatshrink/heatshrink_decoder.h"

#define COMPRESS_TAG "Compress"

typedef struct {
    void (*free)(CompressStreamDecoder* decoder);
    ssize_t (*read)(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size);
    bool (*seek)(CompressStreamDecoder* decoder, size_t position);
    size_t (*tell)(CompressStreamDecoder* decoder);
    bool (*reset)(CompressStreamDecoder* decoder);
} CompressStreamDecoderOps;

struct CompressStreamDecoder {
    const CompressStreamDecoderOps* ops;
    z_stream gzip;                 // gzip
    HeatshrinkDecoder* heatshrink; // heatshrink
    size_t heatshrink_produced;    // heatshrink: bytes handed out so far
    bool is_eof;                   // the source is exhausted
    size_t decode_buffer_size;
    size_t decode_buffer_position; // heatshrink: compressed bytes waiting in the buffer
    uint8_t* decode_buffer;        // compressed input
    CompressIoCallback read_cb;
    void* read_context;
};

CompressStreamDecoder* compress_gzip_alloc(CompressIoCallback read_cb, void* read_context);
CompressStreamDecoder* compress_heatshrink_alloc(const CompressConfigHeatshrink* config,
                                                 CompressIoCallback read_cb, void* read_context);

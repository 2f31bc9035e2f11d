// Gzip through zlib's inflate, its allocations on the system heap.

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/toolbox/compress/compress_internal.h"

#define GZIP_INPUT_BUFFER 8192
#define GZIP_SEEK_CHUNK 1024
#define GZIP_WINDOW_BITS 31 // a 32 KB window, gzip wrapper only

static void* gzip_zalloc(void* opaque, uInt items, uInt size) {
    return calloc(items, size);
}

static void gzip_zfree(void* opaque, void* address) {
    free(address);
}

static bool gzip_init_stream(CompressStreamDecoder* decoder) {
    z_stream* stream = &decoder->gzip;
    *stream = z_stream{};
    // inflateInit2 allocates through these two functions, so they are set before it runs; the
    // cleared stream also starts with no input and total_out at 0.
    stream->zalloc = gzip_zalloc;
    stream->zfree = gzip_zfree;
    int result = inflateInit2(stream, GZIP_WINDOW_BITS);
    if (result != Z_OK) {
        mavo_log_print_format(MavoLogLevelError, COMPRESS_TAG, "inflateInit2 returned %d", result);
        return false;
    }
    return true;
}

// Ends inflate first: that hands zlib's state back through gzip_zfree, and the z_stream it works
// on lies inside the decoder, which goes last.
static void gzip_free(CompressStreamDecoder* decoder) {
    inflateEnd(&decoder->gzip);
    free(decoder->decode_buffer);
    free(decoder);
}

// Inflates until data_out is full or the data ends and returns the bytes written, so the count may
// fall short and is 0 at the end. Compressed bytes left over stay in avail_in for the next call,
// because only the output side of the stream is set anew here.
static ssize_t gzip_read(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size) {
    z_stream* stream = &decoder->gzip;
    stream->next_out = data_out;
    stream->avail_out = (uInt)data_out_size;
    while (stream->avail_out > 0) {
        // Refilling only at avail_in 0 keeps unread input in decode_buffer from being overwritten.
        // Once read_cb has returned 0 it is not asked again until gzip_reset.
        if (stream->avail_in == 0 && !decoder->is_eof) {
            int32_t count =
                decoder->read_cb(decoder->read_context, decoder->decode_buffer, GZIP_INPUT_BUFFER);
            if (count < 0) {
                mavo_log_print_format(MavoLogLevelError, COMPRESS_TAG, "gz_read: read_cb failed with %ld",
                                      (long)count);
                return -1;
            }
            if (count == 0) {
                decoder->is_eof = true;
            } else {
                stream->next_in = decoder->decode_buffer;
                stream->avail_in = (uInt)count;
            }
        }
        int result = inflate(stream, Z_NO_FLUSH);
        // Z_BUF_ERROR means inflate could make no progress, as when the input is gone; it ends the
        // read with a short count, not an error.
        if (result == Z_STREAM_END || result == Z_BUF_ERROR) {
            break;
        }
        if (result != Z_OK) {
            mavo_log_print_format(MavoLogLevelError, COMPRESS_TAG, "gz_read: inflate returned %d (%s)",
                                  result, stream->msg ? stream->msg : "no message");
            return -1;
        }
        if (decoder->is_eof && stream->avail_in == 0) {
            break;
        }
    }
    return (ssize_t)(data_out_size - stream->avail_out);
}

static size_t gzip_tell(CompressStreamDecoder* decoder) {
    return decoder->gzip.total_out;
}

// Moves forward only, by inflating and discarding: from 100 to 2500 it reads 1024, 1024 and 352
// bytes. A position past the end of the data fails, since the read then returns 0.
static bool gzip_seek(CompressStreamDecoder* decoder, size_t position) {
    mavo_check(position >= gzip_tell(decoder));
    uint8_t* chunk = (uint8_t*)malloc(GZIP_SEEK_CHUNK);
    bool result = true;
    while (gzip_tell(decoder) < position) {
        size_t wanted = position - gzip_tell(decoder);
        ssize_t count = gzip_read(decoder, chunk, wanted < GZIP_SEEK_CHUNK ? wanted : GZIP_SEEK_CHUNK);
        if (count <= 0) {
            mavo_log_print_format(MavoLogLevelError, COMPRESS_TAG, "gz_read error");
            result = false;
            break;
        }
    }
    free(chunk);
    return result;
}

static bool gzip_reset(CompressStreamDecoder* decoder) {
    decoder->is_eof = false;
    // The old state must go before gzip_init_stream clears the z_stream, or its allocation would
    // be lost. Clearing also drops input still buffered, so decoding restarts with the next bytes
    // read_cb delivers.
    inflateEnd(&decoder->gzip);
    return gzip_init_stream(decoder);
}

static const CompressStreamDecoderOps gzip_ops = {gzip_free, gzip_read, gzip_seek, gzip_tell, gzip_reset};

CompressStreamDecoder* compress_gzip_alloc(CompressIoCallback read_cb, void* read_context) {
    mavo_check(read_cb);
    CompressStreamDecoder* decoder = (CompressStreamDecoder*)calloc(1, sizeof(CompressStreamDecoder));
    decoder->ops = &gzip_ops;
    decoder->decode_buffer_size = GZIP_INPUT_BUFFER;
    decoder->decode_buffer = (uint8_t*)malloc(GZIP_INPUT_BUFFER);
    decoder->read_cb = read_cb;
    decoder->read_context = read_context;
    if (!gzip_init_stream(decoder)) {
        free(decoder->decode_buffer);
        free(decoder);
        return NULL;
    }
    return decoder;
}

/*
 * Puts one interface over two decompressors. Allocation picks the implementation by type, and
 * later calls go through the function table in the decoder, so the type is never tested again.
 * Results pass through unchanged.
 */
#include "lib/toolbox/compress/compress.h"

#include "lib/runtime/check/check.h"
#include "lib/toolbox/compress/compress_internal.h"

CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type, const void* config,
                                                     CompressIoCallback read_cb, void* read_context) {
    switch (type) {
    case CompressTypeGzip:
        return compress_gzip_alloc(read_cb, read_context);
    case CompressTypeHeatshrink:
        // Checked only here, because gzip takes no settings and its callers may pass NULL.
        mavo_check(config);
        return compress_heatshrink_alloc((const CompressConfigHeatshrink*)config, read_cb, read_context);
    // CompressTypeMax and values outside the enum end here as a fatal error, not as a null result.
    default:
        mavo_crash("Unimplemented");
    }
}

// Each implementation releases its own state. NULL is fatal here, unlike with free.
void compress_stream_decoder_free(CompressStreamDecoder* decoder) {
    mavo_check(decoder);
    decoder->ops->free(decoder);
}

ssize_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* data_out,
                                     size_t data_out_size) {
    mavo_check(decoder);
    mavo_check(data_out);
    return decoder->ops->read(decoder, data_out, data_out_size);
}

bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position) {
    mavo_check(decoder);
    return decoder->ops->seek(decoder, position);
}

size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder) {
    mavo_check(decoder);
    return decoder->ops->tell(decoder);
}

bool compress_stream_decoder_reset(CompressStreamDecoder* decoder) {
    mavo_check(decoder);
    return decoder->ops->reset(decoder);
}

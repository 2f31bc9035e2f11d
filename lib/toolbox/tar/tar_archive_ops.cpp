// The byte sources of the tar reader: the archive file itself, or a decoder over it.

#include <stdlib.h>

#include "lib/toolbox/tar/tar_archive_internal.h"

static int32_t filesystem_read(void* stream, void* data, uint32_t size) {
    // A short read counts as a failure, so a truncated archive is reported instead of leaving part
    // of the buffer stale.
    size_t count = storage_file_read((File*)stream, data, size);
    return count == size ? (int32_t)size : MTAR_EREADFAIL;
}

static int32_t filesystem_write(void* stream, const void* data, uint32_t size) {
    size_t count = storage_file_write((File*)stream, data, size);
    return count == size ? (int32_t)size : MTAR_EWRITEFAIL;
}

static int32_t filesystem_seek(void* stream, uint64_t offset) {
    // Storage offsets have 32 bits: without this test 4294967296 would be cut to 0 and the seek
    // would land at the start.
    if (offset > UINT32_MAX) {
        return MTAR_ESEEKFAIL;
    }
    return storage_file_seek((File*)stream, (uint32_t)offset, true) ? 0 : MTAR_ESEEKFAIL;
}

// Closes the file without freeing it, as the File object belongs to the archive.
static int32_t filesystem_close(void* stream) {
    storage_file_close((File*)stream);
    return 0;
}

const mtar_ops filesystem_ops = {filesystem_read, filesystem_write, filesystem_seek, filesystem_close};

// A card that fails a read is an error for the decoder, not the end of its input.
int32_t file_read_cb(void* context, uint8_t* buffer, size_t size) {
    size_t count = storage_file_read((File*)context, buffer, size);
    return storage_file_get_error((File*)context) == FSE_OK ? (int32_t)count : -1;
}

static int32_t compress_read(void* stream, void* data, uint32_t size) {
    ssize_t count = compress_stream_decoder_read(((CompressStream*)stream)->decoder, (uint8_t*)data, size);
    return count < 0 ? MTAR_EREADFAIL : (int32_t)count;
}

static int32_t compress_seek(void* stream, uint64_t offset) {
    CompressStream* compress = (CompressStream*)stream;
    // Going back to the start takes both steps: the file returns to the first compressed byte and
    // the decoder drops its state. Doing only one would pair old decoder state with new input, or
    // the reverse.
    if (offset == 0) {
        bool rewound = storage_file_seek(compress->stream, compress->header_skip, true);
        bool reset = compress_stream_decoder_reset(compress->decoder);
        return rewound && reset ? 0 : MTAR_ESEEKFAIL;
    }
    return compress_stream_decoder_seek(compress->decoder, (size_t)offset) ? 0 : MTAR_ESEEKFAIL;
}

// The decoder goes first because it reads through the file; the file is closed next, and the
// wrapper that holds both pointers is freed last.
static int32_t compress_close(void* stream) {
    CompressStream* compress = (CompressStream*)stream;
    compress_stream_decoder_free(compress->decoder);
    storage_file_close(compress->stream);
    free(compress);
    return 0;
}

// The write slot is null because tar_archive_open has no mode that writes a compressed archive.
const mtar_ops compress_ops = {compress_read, NULL, compress_seek, compress_close};

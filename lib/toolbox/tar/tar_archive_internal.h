#pragma once
// The archive object and the byte sources handed to the tar reader.

#include "lib/toolbox/compress/compress.h"
#include "lib/toolbox/tar/tar_archive.h"
#include "platform/microtar/microtar.h"

#define TAR_TAG "TarArch"

struct TarArchive {
    Storage* storage;
    File* stream; // the archive file
    mtar_t tar;   // tar.ops is null while the archive is closed
    bool readable;
    tar_unpack_file_cb unpack_cb;
    void* unpack_cb_context;
};

// A compressed archive: the decoder pulls from the file, past header_skip bytes of container header.
typedef struct {
    File* stream;
    CompressStreamDecoder* decoder;
    uint32_t header_skip;
} CompressStream;

extern const mtar_ops filesystem_ops;
extern const mtar_ops compress_ops;

int32_t file_read_cb(void* context, uint8_t* buffer, size_t size);

/*
 * Opens a tar archive for reading or writing and binds the tar reader to a byte source: the file
 * itself, or a decoder that pulls from it. One File object serves the archive for its whole life,
 * first for format detection and then for the real open. A non-null tar.ops marks the archive as
 * open, and opening requires it to be null. Closing goes through the operation table, which
 * releases whatever the chosen source owns, while the File object is freed with the archive.
 */
#include "lib/toolbox/tar/tar_archive.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/toolbox/tar/tar_archive_internal.h"

#define HEATSHRINK_MAGIC "HSDS"
#define HEATSHRINK_HEADER_SIZE 7
#define HEATSHRINK_INPUT_BUFFER 16384
#define TAR_USTAR_MAGIC_OFFSET 257

static const uint8_t GZIP_MAGIC[] = {0x1F, 0x8B, 0x08};
static const uint8_t USTAR_MAGIC[] = {'u', 's', 't', 'a', 'r', 0, '0', '0'};

TarArchive* tar_archive_alloc(Storage* storage) {
    mavo_check(storage);
    // Zeroed memory matters: it leaves tar.ops null, which is the closed state that
    // tar_archive_open checks for.
    TarArchive* archive = (TarArchive*)calloc(1, sizeof(TarArchive));
    archive->storage = storage;
    archive->stream = storage_file_alloc(storage);
    return archive;
}

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context) {
    mavo_check(archive);
    archive->unpack_cb = callback;
    archive->unpack_cb_context = context;
}

static void tar_archive_close(TarArchive* archive) {
    if (archive->tar.ops) {
        mtar_close(&archive->tar);
        // Clearing ops makes a second close do nothing and lets the archive be opened again.
        archive->tar.ops = NULL;
    }
    archive->readable = false;
}

void tar_archive_free(TarArchive* archive) {
    mavo_check(archive);
    tar_archive_close(archive);
    storage_file_free(archive->stream);
    free(archive);
}

// True when size bytes at offset equal expected.
static bool tar_archive_probe(File* file, uint32_t offset, const void* expected, size_t size) {
    // Sized for the longest signature probed, the 8 bytes of USTAR_MAGIC; a longer one needs a
    // larger buffer.
    uint8_t bytes[8];
    return storage_file_seek(file, offset, true) && storage_file_read(file, bytes, size) == size &&
           memcmp(bytes, expected, size) == 0;
}

// Settles the mode from signatures at the start of the file or at offset 257. A file too short for
// a probe just fails that probe, so it ends up as plain tar; only a failed open returns false. The
// file is closed again because tar_archive_open opens it anew.
static bool detect_archive_mode(TarArchive* archive, const char* path, TarOpenMode* mode) {
    File* file = archive->stream;
    if (!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Cannot open file: %s", path);
        storage_file_close(file);
        return false;
    }
    if (tar_archive_probe(file, 0, HEATSHRINK_MAGIC, 4)) {
        mavo_log_print_format(MavoLogLevelDebug, TAR_TAG, "Heatshrink detected");
        *mode = TarOpenModeReadHeatshrink;
    } else if (tar_archive_probe(file, 0, GZIP_MAGIC, sizeof(GZIP_MAGIC))) {
        mavo_log_print_format(MavoLogLevelDebug, TAR_TAG, "Gzip detected");
        *mode = TarOpenModeReadGzip;
    } else if (tar_archive_probe(file, TAR_USTAR_MAGIC_OFFSET, USTAR_MAGIC, sizeof(USTAR_MAGIC))) {
        mavo_log_print_format(MavoLogLevelDebug, TAR_TAG, "Tarball detected");
        *mode = TarOpenModeRead;
    } else {
        mavo_log_print_format(MavoLogLevelWarn, TAR_TAG, "File format cannot be recognized, assuming TAR");
        *mode = TarOpenModeRead;
    }
    storage_file_close(file);
    return true;
}

// Expects the file open and positioned on the first compressed byte. On failure the file stays
// open for the caller to close, and tar.ops stays null because mtar_init is not reached.
static bool tar_archive_open_compressed(TarArchive* archive, CompressType type, const void* config,
                                        uint32_t header_skip) {
    CompressStream* compress = (CompressStream*)calloc(1, sizeof(CompressStream));
    compress->stream = archive->stream;
    compress->header_skip = header_skip;
    compress->decoder = compress_stream_decoder_alloc(type, config, file_read_cb, archive->stream);
    if (compress->decoder == NULL) {
        free(compress);
        return false;
    }
    mtar_init(&archive->tar, &compress_ops, compress);
    return true;
}

static bool tar_archive_open_heatshrink(TarArchive* archive) {
    uint8_t header[HEATSHRINK_HEADER_SIZE];
    if (storage_file_read(archive->stream, header, sizeof(header)) != sizeof(header) ||
        memcmp(header, HEATSHRINK_MAGIC, 4) != 0) {
        return false;
    }
    // Bytes 5 and 6 of the header set up the decoder. Reading the 7 bytes has left the file at the
    // compressed data, and the same 7 is passed on as header_skip so that a later rewind returns
    // to this place.
    CompressConfigHeatshrink config = {header[5], header[6], HEATSHRINK_INPUT_BUFFER};
    return tar_archive_open_compressed(archive, CompressTypeHeatshrink, &config, HEATSHRINK_HEADER_SIZE);
}

bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode) {
    mavo_check(archive);
    mavo_check(path);
    mavo_check(archive->tar.ops == NULL);
    // Detection replaces the mode, so the automatic mode itself does not get past this point.
    if (mode == TarOpenModeReadAuto && !detect_archive_mode(archive, path, &mode)) {
        return false;
    }
    FS_AccessMode access;
    FS_OpenMode open_mode;
    if (mode == TarOpenModeRead || mode == TarOpenModeReadGzip || mode == TarOpenModeReadHeatshrink) {
        access = FSAM_READ;
        open_mode = FSOM_OPEN_EXISTING;
    } else if (mode == TarOpenModeWrite) {
        access = FSAM_WRITE;
        open_mode = FSOM_CREATE_ALWAYS;
    } else {
        return false;
    }
    if (!storage_file_open(archive->stream, path, access, open_mode)) {
        storage_file_close(archive->stream);
        return false;
    }
    bool opened = true;
    if (mode == TarOpenModeReadGzip) {
        opened = tar_archive_open_compressed(archive, CompressTypeGzip, NULL, 0);
    } else if (mode == TarOpenModeReadHeatshrink) {
        opened = tar_archive_open_heatshrink(archive);
    } else {
        mtar_init(&archive->tar, &filesystem_ops, archive->stream);
    }
    // A failed decoder setup must close the file here, since tar_archive_close skips an archive
    // whose ops are null.
    if (!opened) {
        storage_file_close(archive->stream);
        return false;
    }
    archive->readable = mode != TarOpenModeWrite;
    return true;
}

bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total) {
    mavo_check(archive);
    // Covers a closed archive as well as one open for writing, since only a successful open for
    // reading sets the flag.
    if (!archive->readable) {
        return false;
    }
    if (processed) {
        *processed = (int32_t)storage_file_tell(archive->stream);
    }
    if (total) {
        *total = (int32_t)storage_file_size(archive->stream);
    }
    return true;
}

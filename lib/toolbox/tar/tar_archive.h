#pragma once
// Tar archives on the card, plain or behind a gzip or heatshrink decoder, unpacked into a folder with a
// filter callback per entry. Entries whose names would leave the destination are refused.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/string/string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarArchive TarArchive;

typedef enum {
    TarOpenModeRead = 'r',
    TarOpenModeWrite = 'w',
    TarOpenModeReadHeatshrink = 'h',
    TarOpenModeReadGzip = 'g',
    TarOpenModeReadAuto = 'a',
} TarOpenMode;

// False skips the entry.
typedef bool (*tar_unpack_file_cb)(const char* name, bool is_directory, void* context);
// May rewrite a file's name before it is joined to the destination.
typedef void (*TarArchiveNameConverter)(MavoString* filename);

TarArchive* tar_archive_alloc(Storage* storage);
bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode);
void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context);
// Position and size of the archive file as stored (compressed bytes for a compressed archive); only for an
// archive open for reading. Either pointer may be null.
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total);
// Walks every header and checks each name as unpacking would, logging the first refusal or read failure;
// the archive may be unpacked afterwards. Meant for plain archives: a compressed one is decompressed for it.
bool tar_archive_check_names(TarArchive* archive, const char* destination);
// converter may be null.
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter);
// Closes the archive if it is open.
void tar_archive_free(TarArchive* archive);

#ifdef __cplusplus
}
#endif

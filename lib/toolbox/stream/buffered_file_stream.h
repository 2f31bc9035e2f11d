#pragma once
// A file stream behind a 1024-byte cache, so that small reads (a text file line by line) do not each cost a
// storage request. Every operation ends at the stream's logical position.

#include <stdbool.h>

#include "applications/services/storage/storage.h"
#include "lib/toolbox/stream/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

Stream* buffered_file_stream_alloc(Storage* storage);
bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode,
                               FS_OpenMode open_mode);
// Writes pending bytes, then closes the file.
bool buffered_file_stream_close(Stream* stream);
// Writes pending bytes.
bool buffered_file_stream_sync(Stream* stream);

#ifdef __cplusplus
}
#endif

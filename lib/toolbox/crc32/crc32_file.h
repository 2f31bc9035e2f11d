#pragma once
// CRC-32 of a whole file on the storage service, in 512-byte reads.

#include <stdint.h>

#include "applications/services/storage/storage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FileCrcProgressCb)(uint8_t progress_percent, void* context);

// The file must be open (fatal check otherwise); it is read from its start whatever its position. False when
// the file could not be read to its end; crc is then not set. progress_cb may be null; it is called at every
// 512-byte boundary with the percentage read, so a file whose size is a multiple of 512 reports 100 last.
bool crc32_calc_file(File* file, uint32_t* crc, FileCrcProgressCb progress_cb, void* context);

#ifdef __cplusplus
}
#endif

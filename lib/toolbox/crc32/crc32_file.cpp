/*
 * Rewinds an open file and feeds it in chunks to crc32_calc_buffer, carrying the crc from one call
 * to the next, and hands out the result only when the bytes read match the size taken at the
 * start.
 */
#include "lib/toolbox/crc32/crc32_file.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/toolbox/crc32/crc32.h"

#define CRC32_FILE_CHUNK 512u

bool crc32_calc_file(File* file, uint32_t* crc_out, FileCrcProgressCb progress_cb, void* context) {
    mavo_check(file);
    mavo_check(crc_out);
    mavo_check(storage_file_is_open(file));
    if (!storage_file_seek(file, 0, true)) {
        return false;
    }

    uint8_t* buffer = (uint8_t*)malloc(CRC32_FILE_CHUNK);
    uint32_t size = (uint32_t)storage_file_size(file);
    uint32_t total = 0;
    uint32_t crc = 0;
    while (total < size) {
        size_t count = storage_file_read(file, buffer, CRC32_FILE_CHUNK);
        if (count == 0) {
            break;
        }
        total += (uint32_t)count;
        if (progress_cb && total % CRC32_FILE_CHUNK == 0) {
            // In 64 bits: total * 100 passes 32 bits for files above 42 MB.
            progress_cb((uint8_t)((uint64_t)total * 100u / size), context);
        }
        crc = crc32_calc_buffer(crc, buffer, count);
    }
    free(buffer);
    // Unequal when the data ended early. An empty file skips the loop, passes here and gives a crc
    // of 0.
    if (total != size) {
        return false;
    }
    *crc_out = crc;
    return true;
}

#pragma once
// A frame's change mask as runs of present pixels, row by row.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/toolbox/bit_queue/bit_queue.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pixels x_start .. x_end - 1 of row y are present.
typedef struct {
    size_t y;
    size_t x_start;
    size_t x_end;
} AnimFileMaskRun;

typedef enum {
    AnimFileMaskNextRun,
    AnimFileMaskNextEnd,
    AnimFileMaskNextError, // a run length cut off by the end of the mask
} AnimFileMaskNext;

typedef struct {
    uint8_t encoding; // AnimFileMaskEncoding
    size_t width;
    size_t height;
    BitQ bits;
    size_t position;     // raster position of the next mask bit or run
    size_t present_left; // of the present run being cut into rows
    bool next_present;   // type of the next run length
    size_t row;          // next row of a fully present mask
} AnimFileMaskIter;

// mask holds mask_bits bits (it may be null when there are none).
void anim_file_mask_iter_init(AnimFileMaskIter* iter, uint8_t encoding, const uint8_t* mask, size_t mask_bits,
                              size_t width, size_t height);
AnimFileMaskNext anim_file_mask_iter_next(AnimFileMaskIter* iter, AnimFileMaskRun* run);

#ifdef __cplusplus
}
#endif

/*
 * Turns a frame's change mask into runs of present pixels, handed out one per call, so no unpacked
 * mask has to be stored. Between calls the iterator remembers its raster position, the rest of a
 * run still being cut into rows and the type of the next run. Positions beyond the frame's last
 * pixel are consumed but not reported.
 */
#include "lib/anim_file/components/anim_file_mask.h"

#include "lib/anim_file/anim_file_i.h"
#include "lib/runtime/check/check.h"

#define ANIM_FILE_MASK_RUN_BITS 3
// Lengths 0 to 6 fit in the three bits. A 7 announces eight more bits that hold the real length,
// so 7 itself needs the long form and the longest single run is 255.
#define ANIM_FILE_MASK_RUN_ESCAPE 7
#define ANIM_FILE_MASK_LONG_RUN_BITS 8

void anim_file_mask_iter_init(AnimFileMaskIter* iter, uint8_t encoding, const uint8_t* mask, size_t mask_bits,
                              size_t width, size_t height) {
    // Gives the bit queue a real address when there is no mask; the length passed with it is then
    // 0.
    static const uint8_t no_bits = 0;
    mavo_check(iter);
    mavo_check(encoding <= AnimFileMaskEncodingBitmap);
    mavo_check(mask || mask_bits == 0);
    mavo_check(width > 0);
    *iter = AnimFileMaskIter{};
    iter->encoding = encoding;
    iter->width = width;
    iter->height = height;
    iter->next_present = encoding == AnimFileMaskEncodingRleFirstWhite;
    bit_queue_init(&iter->bits, mask ? mask : &no_bits, mask_bits);
}

static size_t anim_file_mask_bits_left(const AnimFileMaskIter* iter) {
    return iter->bits.size_bits - iter->bits.bit_pos_total;
}

static AnimFileMaskNext anim_file_mask_next_rle(AnimFileMaskIter* iter, AnimFileMaskRun* run) {
    const size_t pixels = iter->width * iter->height;
    for (;;) {
        if (iter->present_left > 0) {
            // Present runs are cut at row ends; rows below the frame are dropped.
            if (iter->position >= pixels) {
                // Only this run is skipped. The loop goes on reading lengths, so one that is cut
                // off is still reported as an error.
                iter->position += iter->present_left;
                iter->present_left = 0;
                continue;
            }
            // With width 10, position 8 and 5 pixels left, this call reports row 0, x 8 up to 10,
            // and the next one row 1, x 0 up to 3.
            size_t x = iter->position % iter->width;
            size_t count = iter->width - x;
            if (count > iter->present_left) {
                count = iter->present_left;
            }
            *run = AnimFileMaskRun{iter->position / iter->width, x, x + count};
            iter->position += count;
            iter->present_left -= count;
            return AnimFileMaskNextRun;
        }
        if (bit_queue_end(&iter->bits)) {
            return AnimFileMaskNextEnd;
        }
        if (anim_file_mask_bits_left(iter) < ANIM_FILE_MASK_RUN_BITS) {
            return AnimFileMaskNextError;
        }
        size_t length = bit_queue_read(&iter->bits, ANIM_FILE_MASK_RUN_BITS);
        if (length == ANIM_FILE_MASK_RUN_ESCAPE) {
            if (anim_file_mask_bits_left(iter) < ANIM_FILE_MASK_LONG_RUN_BITS) {
                return AnimFileMaskNextError;
            }
            length = bit_queue_read(&iter->bits, ANIM_FILE_MASK_LONG_RUN_BITS);
        }
        if (iter->next_present) {
            iter->present_left = length;
        } else {
            iter->position += length;
        }
        // The types alternate strictly, so a zero length lets a run grow past 255: 255 present, 0
        // absent and 45 present cover 300 pixels.
        iter->next_present = !iter->next_present;
    }
}

// Each set bit becomes a run of one pixel; neighbours are not joined.
static AnimFileMaskNext anim_file_mask_next_bitmap(AnimFileMaskIter* iter, AnimFileMaskRun* run) {
    const size_t pixels = iter->width * iter->height;
    while (!bit_queue_end(&iter->bits)) {
        size_t position = iter->position++;
        if (bit_queue_read(&iter->bits, 1) && position < pixels) {
            size_t x = position % iter->width;
            *run = AnimFileMaskRun{position / iter->width, x, x + 1};
            return AnimFileMaskNextRun;
        }
    }
    return AnimFileMaskNextEnd;
}

AnimFileMaskNext anim_file_mask_iter_next(AnimFileMaskIter* iter, AnimFileMaskRun* run) {
    mavo_check(iter && run);
    switch (iter->encoding) {
    case AnimFileMaskEncodingFullyWhite:
        if (iter->row == iter->height) {
            return AnimFileMaskNextEnd;
        }
        *run = AnimFileMaskRun{iter->row++, 0, iter->width};
        return AnimFileMaskNextRun;
    case AnimFileMaskEncodingRleFirstBlack:
    case AnimFileMaskEncodingRleFirstWhite:
        return anim_file_mask_next_rle(iter, run);
    case AnimFileMaskEncodingBitmap:
        return anim_file_mask_next_bitmap(iter, run);
    // A fully black mask has no present pixels, so it ends at once.
    default:
        return AnimFileMaskNextEnd;
    }
}

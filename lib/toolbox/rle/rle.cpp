/*
 * Expands run-length coded blocks in one pass, with in and out as the read and write offsets.
 * *result_len is updated after each completed opcode, so on false it counts the output produced
 * before the failing one.
 */
#include "lib/toolbox/rle/rle.h"

#include <string.h>

#include "lib/runtime/check/check.h"

#define RLE_LITERAL_FLAG 0x80u
#define RLE_COUNT_MASK 0x7Fu

bool rle_decompress(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len, size_t blk_size,
                    size_t* result_len) {
    mavo_check(src);
    mavo_check(dest);
    mavo_check(result_len);
    mavo_check(blk_size > 0);
    size_t in = 0;
    size_t out = 0;
    *result_len = 0;
    while (in < src_len) {
        uint8_t opcode = src[in++];
        size_t count = opcode & RLE_COUNT_MASK;
        if (opcode & RLE_LITERAL_FLAG) {
            size_t bytes = count * blk_size;
            if (bytes > src_len - in || bytes > dest_len - out) {
                return false;
            }
            memcpy(dest + out, src + in, bytes);
            in += bytes;
            out += bytes;
        } else {
            // With blk_size 2, opcode 0x03 reads 2 bytes and writes 6. A count of 0 writes nothing
            // but still consumes one block.
            if (blk_size > src_len - in || count * blk_size > dest_len - out) {
                return false;
            }
            for (size_t i = 0; i < count; i++) {
                memcpy(dest + out, src + in, blk_size);
                out += blk_size;
            }
            in += blk_size;
        }
        *result_len = out;
    }
    return true;
}

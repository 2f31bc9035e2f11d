#pragma once
// Run-length decoding of blocks (a block is one pixel of blk_size bytes). Each opcode byte holds a count n in
// its low 7 bits: with the top bit set, n blocks of literal bytes follow; with it clear, one block follows
// and stands for n copies of itself.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes all of src into dest; *result_len receives the bytes written. False when the output would pass
// dest_len or src ends inside an opcode's data.
bool rle_decompress(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len, size_t blk_size,
                    size_t* result_len);

#ifdef __cplusplus
}
#endif

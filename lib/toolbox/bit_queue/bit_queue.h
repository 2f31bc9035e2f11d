#pragma once
// Reads bit fields out of a byte buffer, most significant bit of each byte first.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const uint8_t* buffer;
    size_t size_bytes;
    size_t size_bits;
    size_t byte_pos;      // byte holding the next bit
    uint8_t bit_pos;      // next bit within it, 0 the most significant
    size_t bit_pos_total; // bits consumed
} BitQ;

// The queue holds the first size_bits bits of buffer.
void bit_queue_init(BitQ* queue, const uint8_t* buffer, size_t size_bits);
// The next width bits (1..32) as a number, the first bit the most significant; reading past size_bits is a
// fatal check.
size_t bit_queue_read(BitQ* queue, size_t width);
// True when every bit was consumed.
bool bit_queue_end(BitQ* queue);

#ifdef __cplusplus
}
#endif

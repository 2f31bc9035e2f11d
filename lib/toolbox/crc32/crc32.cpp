/*
 * Folds each byte into the register with two table lookups, the low nibble first and then the high
 * one, as the reflected bit order requires.
 */
#include "lib/toolbox/crc32/crc32.h"

#include "lib/runtime/check/check.h"

// Entry i is the CRC of the 4-bit value i.
static const uint32_t CRC32_NIBBLE_TABLE[16] = {
    0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
    0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C,
};

uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size) {
    mavo_check(buffer);
    const uint8_t* bytes = (const uint8_t*)buffer;
    // Undoes the inversion that ended the previous call, so chained calls match a single run; a
    // crc of 0 starts from 0xFFFFFFFF.
    uint32_t c = ~crc;
    for (size_t i = 0; i < size; i++) {
        c = CRC32_NIBBLE_TABLE[(c ^ bytes[i]) & 0xF] ^ (c >> 4);
        c = CRC32_NIBBLE_TABLE[(c ^ (bytes[i] >> 4)) & 0xF] ^ (c >> 4);
    }
    return ~c;
}

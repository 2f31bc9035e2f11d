#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, the value zlib's crc32 gives), half a byte at a time
// from a 16-entry table so that it costs 64 bytes of flash.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Continues crc over size bytes; start with 0. An empty buffer gives crc back, so calls chain.
uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size);

#ifdef __cplusplus
}
#endif

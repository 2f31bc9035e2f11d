#pragma once
// The QOI image format's chunk stream without its header and end marker, decoded into BGRA8888 pixels.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes every chunk of src into dest (room for dest_pixels pixels); *pixels receives the count. False when
// a chunk is cut off by the end of src or the pixels would not fit.
bool anim_file_qoi_decode(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_pixels,
                          size_t* pixels);

#ifdef __cplusplus
}
#endif

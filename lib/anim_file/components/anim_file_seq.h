#pragma once
// Frame stepping: which frame comes next in the active range, and reading it from the file.

#include <stdbool.h>
#include <stdint.h>

#include "lib/anim_file/anim_file_i.h"

#ifdef __cplusplus
extern "C" {
#endif

// One step: moves to the next frame (or loops, switches or finishes) and decodes it; AnimFileFrameFlag bits.
uint32_t anim_file_seq_step(AnimFile* anim);
// Reads the frame whose header is at offset and runs the image pipeline on it; false on a defect.
bool anim_file_seq_render_frame(AnimFile* anim, uint32_t offset);

#ifdef __cplusplus
}
#endif

#pragma once
// The image pipeline: the frame's pixel bytes, as read from the file into buffer_a, become the caller's
// BGRA8888 output in four steps (decode, unpack to full colour, disperse by the mask, cut).

#include <stdbool.h>
#include <stddef.h>

#include "lib/anim_file/anim_file_i.h"

#ifdef __cplusplus
extern "C" {
#endif

// The output buffer; the scratch buffers on the first call.
void anim_file_img_init(AnimFile* anim, void* buffer, size_t width, size_t height);
// Runs the pipeline for the frame whose header is seq.frame_hdr and whose mask is in the mask buffer; false
// on a defect of its data.
bool anim_file_img_render(AnimFile* anim);
void anim_file_img_free(AnimFileImg* img);

#ifdef __cplusplus
}
#endif

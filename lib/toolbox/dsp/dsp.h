#pragma once
// Signal helpers: a low-pass filter step, and 3 x 3 convolutions over images of 8-bit channels.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One step of an exponential low-pass filter: alpha * prev_output + (1 - alpha) * input.
float dsp_low_pass(float input, float prev_output, float alpha);

// A view of an image: width x height pixels of `channels` 8-bit channels, `stride` pixels a row.
typedef struct {
    uint8_t* first_pixel;
    size_t width;
    size_t stride;
    size_t height;
    size_t channels;
} DspImageBuffer;

// Kernel weights in 1/256 steps, [row][column], the centre at [1][1].
typedef struct {
    int32_t weights[3][3];
} DspFixedKernel;

// True when the weights sum to 1 within 0.001.
bool dsp_2d_kernel_is_normalized(const float kernel[3][3]);
// The bilinear kernel that moves an image by (dx, dy) pixels, each in (-1, 1): output(p) = input(p - d). At
// (0, 0) it is the identity.
void dsp_2d_kernel_subpixel_translate(float kernel[3][3], float dx, float dy);
// One output pixel: the kernel centred on source pixel (x, y). The source must be readable one pixel around
// its width x height; samples beyond that border count as 0.
void dsp_2d_kernel_iteration(const DspImageBuffer* src, const DspFixedKernel* kernel, int x, int y,
                             uint8_t* out_pixel);
// Fills dst: its pixel (x, y) is the kernel applied at source pixel (x + offset_x, y + offset_y). Source and
// destination have the same channel count.
void dsp_2d_kernel_apply(const DspImageBuffer* src, DspImageBuffer* dst, const float kernel[3][3],
                         int offset_x, int offset_y);

#ifdef __cplusplus
}
#endif

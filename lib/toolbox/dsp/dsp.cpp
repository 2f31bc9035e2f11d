/*
 * Filters images with 3 x 3 kernels in integer arithmetic: the float kernel is turned into 1/256
 * weights once, then each destination pixel gets a weighted sum of the source pixels around it,
 * channel by channel. Source and destination must not share pixels, since neighbours are read from
 * the source after earlier results have been written. The low-pass step keeps no state, so the
 * caller passes its previous output back in.
 */
#include "lib/toolbox/dsp/dsp.h"

#include <math.h>

#include "lib/runtime/check/check.h"

#define DSP_KERNEL_ONE 256

float dsp_low_pass(float input, float prev_output, float alpha) {
    // The nearer alpha is to 1, the slower the output follows: 0.9 with 10 before and 20 now gives
    // 11.
    return alpha * prev_output + (1.0f - alpha) * input;
}

bool dsp_2d_kernel_is_normalized(const float kernel[3][3]) {
    mavo_check(kernel);
    float sum = 0.0f;
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++) {
            sum += kernel[row][column];
        }
    }
    return fabsf(sum - 1.0f) <= 0.001f;
}

// Weights of the previous, this and the next sample for a move by d along one axis.
static void dsp_1d_translate(float d, float weights[3]) {
    mavo_check(d > -1.0f && d < 1.0f);
    // A move by 0.25 gives 0.25, 0.75 and 0: a quarter of the previous sample and the rest from
    // this one.
    weights[0] = d > 0.0f ? d : 0.0f;
    weights[1] = 1.0f - fabsf(d);
    weights[2] = d < 0.0f ? -d : 0.0f;
}

void dsp_2d_kernel_subpixel_translate(float kernel[3][3], float dx, float dy) {
    mavo_check(kernel);
    float wx[3];
    float wy[3];
    dsp_1d_translate(dx, wx);
    dsp_1d_translate(dy, wy);
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++) {
            // The weights of each axis sum to 1, so the products do too. With dx 0.25 and dy 0.5
            // the centre gets 0.375 and its left neighbour 0.125.
            kernel[row][column] = wy[row] * wx[column];
        }
    }
}

// Rounds to 1/256 steps; the centre takes what rounding lost, so a normalized kernel keeps its sum.
static DspFixedKernel dsp_2d_kernel_fix(const float kernel[3][3]) {
    DspFixedKernel fixed;
    int32_t sum = 0;
    float exact = 0.0f;
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++) {
            fixed.weights[row][column] = (int32_t)lroundf(kernel[row][column] * DSP_KERNEL_ONE);
            sum += fixed.weights[row][column];
            exact += kernel[row][column];
        }
    }
    // Nine weights of 1/9 round to 28 each, 252 together; the centre gets the missing 4 and
    // becomes 32.
    fixed.weights[1][1] += (int32_t)lroundf(exact * DSP_KERNEL_ONE) - sum;
    return fixed;
}

static const uint8_t* dsp_sample(const DspImageBuffer* src, int x, int y) {
    if (x < -1 || y < -1 || x > (int)src->width || y > (int)src->height) {
        return NULL;
    }
    // Signed arithmetic, because x and y may be -1 and the pixel then lies before first_pixel.
    ptrdiff_t index = (ptrdiff_t)y * (ptrdiff_t)src->stride + x;
    return src->first_pixel + index * (ptrdiff_t)src->channels;
}

void dsp_2d_kernel_iteration(const DspImageBuffer* src, const DspFixedKernel* kernel, int x, int y,
                             uint8_t* out_pixel) {
    mavo_check(src && kernel && out_pixel);
    for (size_t channel = 0; channel < src->channels; channel++) {
        int32_t sum = 0;
        for (int row = 0; row < 3; row++) {
            for (int column = 0; column < 3; column++) {
                int32_t weight = kernel->weights[row][column];
                // A zero weight skips the read, so the identity kernel touches just the centre
                // pixel.
                const uint8_t* pixel = weight != 0 ? dsp_sample(src, x + column - 1, y + row - 1) : NULL;
                if (pixel) {
                    sum += weight * pixel[channel];
                }
            }
        }
        // Adding half a step rounds to nearest: a sum of 384, which is 1.5, gives 2. Negative
        // weights or a kernel sum above 1 can leave 0..255, hence the clamp below.
        sum = (sum + DSP_KERNEL_ONE / 2) / DSP_KERNEL_ONE;
        out_pixel[channel] = (uint8_t)(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
}

void dsp_2d_kernel_apply(const DspImageBuffer* src, DspImageBuffer* dst, const float kernel[3][3],
                         int offset_x, int offset_y) {
    mavo_check(src && dst && kernel);
    mavo_check(src->first_pixel && dst->first_pixel);
    mavo_check(src->channels == dst->channels);
    DspFixedKernel fixed = dsp_2d_kernel_fix(kernel);
    for (size_t y = 0; y < dst->height; y++) {
        // stride counts pixels, so the byte offset of a row needs the factor channels.
        uint8_t* out = dst->first_pixel + y * dst->stride * dst->channels;
        for (size_t x = 0; x < dst->width; x++) {
            dsp_2d_kernel_iteration(src, &fixed, (int)x + offset_x, (int)y + offset_y, out);
            out += dst->channels;
        }
    }
}

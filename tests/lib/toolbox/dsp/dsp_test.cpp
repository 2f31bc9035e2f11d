// 3 x 3 kernels on 4-channel images: the identity copies, a sub-pixel move blends neighbours, reads beyond
// the one-pixel border count as 0, and the offset picks the source window.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/toolbox/dsp/dsp.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::run;

// A 4 x 3 image with a one-pixel border, channel c of pixel (x, y) = 10 * (y + 1) + x + c, the border 200.
struct Bordered {
    static constexpr size_t kW = 4, kH = 3, kStride = kW + 2;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kStride * (kH + 2) * 4, 200);
    Bordered() {
        for (size_t y = 0; y < kH; y++)
            for (size_t x = 0; x < kW; x++)
                for (size_t c = 0; c < 4; c++)
                    bytes[((y + 1) * kStride + x + 1) * 4 + c] = static_cast<uint8_t>(10 * (y + 1) + x + c);
    }
    DspImageBuffer view() { return {bytes.data() + (kStride + 1) * 4, kW, kStride, kH, 4}; }
    uint8_t at(int x, int y, size_t c) const { return bytes[((y + 1) * kStride + x + 1) * 4 + c]; }
};

std::vector<uint8_t> apply(Bordered& image, const float kernel[3][3], size_t w, size_t h, int ox, int oy) {
    std::vector<uint8_t> out(w * h * 4, 0xEE);
    DspImageBuffer src = image.view();
    DspImageBuffer dst = {out.data(), w, w, h, 4};
    dsp_2d_kernel_apply(&src, &dst, kernel, ox, oy);
    return out;
}

TEST(Dsp2dKernel, IdentityAndOffsetCopyTheWindow) {
    run([] {
        Bordered image;
        float kernel[3][3];
        dsp_2d_kernel_subpixel_translate(kernel, 0.0f, 0.0f);
        EXPECT_TRUE(dsp_2d_kernel_is_normalized(kernel));
        const struct {
            size_t w, h;
            int ox, oy;
        } cases[] = {{4, 3, 0, 0}, {2, 2, 0, 0}, {2, 2, 2, 1}, {3, 1, -1, 0}};
        for (const auto& c : cases) {
            std::vector<uint8_t> out = apply(image, kernel, c.w, c.h, c.ox, c.oy);
            for (size_t y = 0; y < c.h; y++)
                for (size_t x = 0; x < c.w; x++)
                    for (size_t ch = 0; ch < 4; ch++)
                        ASSERT_EQ(out[(y * c.w + x) * 4 + ch],
                                  image.at(static_cast<int>(x) + c.ox, static_cast<int>(y) + c.oy, ch))
                            << c.w << "x" << c.h << " at " << c.ox << "," << c.oy << " pixel " << x << ","
                            << y;
        }
    });
}

TEST(Dsp2dKernel, HalfPixelMoveAveragesNeighbours) {
    run([] {
        Bordered image;
        float kernel[3][3];
        // Moving by -0.5 samples halfway to the right-hand neighbour.
        dsp_2d_kernel_subpixel_translate(kernel, -0.5f, 0.0f);
        EXPECT_TRUE(dsp_2d_kernel_is_normalized(kernel));
        std::vector<uint8_t> out = apply(image, kernel, 3, 1, 0, 0);
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(out[x * 4], (image.at(x, 0, 0) + image.at(x + 1, 0, 0) + 1) / 2) << x;
    });
}

TEST(Dsp2dKernel, SamplesBeyondTheBorderAreZero) {
    run([] {
        Bordered image;
        float kernel[3][3];
        dsp_2d_kernel_subpixel_translate(kernel, 0.0f, 0.0f);
        // Output column 0 reads the left border (200), column 1 reads two pixels left of the image: nothing.
        std::vector<uint8_t> out = apply(image, kernel, 2, 1, -2, 0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[4], 200);
    });
}

TEST(Dsp2dKernel, NormalizedWithinATolerance) {
    run([] {
        const struct {
            float centre;
            bool normalized;
        } cases[] = {{1.0f, true}, {1.0009f, true}, {1.002f, false}, {0.0f, false}};
        for (const auto& c : cases) {
            float kernel[3][3] = {};
            kernel[1][1] = c.centre;
            EXPECT_EQ(dsp_2d_kernel_is_normalized(kernel), c.normalized) << c.centre;
        }
    });
}

} // namespace

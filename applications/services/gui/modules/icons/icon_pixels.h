#pragma once
// Icons drawn as rows of characters, one a pixel, packed at compile time into the toolkit's indexed image
// layout: the palette, then rows of whole bytes, the leftmost pixel in the highest bits.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/toolkit/image/lv_image_dsc.h"

namespace icon_pixels {

// The palette index a drawing character stands for: '.' is 0, '1'..'9' their value, anything else 1.
constexpr uint8_t index_of(char c) {
    if (c == '.') {
        return 0;
    }
    if (c >= '1' && c <= '9') {
        return (uint8_t)(c - '0');
    }
    return 1;
}

template <size_t W, size_t H, size_t Bpp> struct Layout {
    static constexpr size_t colours = size_t(1) << Bpp;
    static constexpr size_t stride = (W * Bpp + 7) / 8;
    static constexpr size_t size = colours * 4 + stride * H;
};

template <size_t W, size_t H, size_t Bpp>
constexpr std::array<uint8_t, Layout<W, H, Bpp>::size> pack(const lv_color32_t (&palette)[size_t(1) << Bpp],
                                                            const char (&rows)[H][W + 1]) {
    using L = Layout<W, H, Bpp>;
    std::array<uint8_t, L::size> out{};
    for (size_t i = 0; i < L::colours; i++) {
        out[i * 4] = palette[i].blue;
        out[i * 4 + 1] = palette[i].green;
        out[i * 4 + 2] = palette[i].red;
        out[i * 4 + 3] = palette[i].alpha;
    }
    for (size_t y = 0; y < H; y++) {
        for (size_t x = 0; x < W; x++) {
            size_t bit = x * Bpp;
            out[L::colours * 4 + y * L::stride + bit / 8] |=
                (uint8_t)(index_of(rows[y][x]) << (8 - Bpp - bit % 8));
        }
    }
    return out;
}

template <size_t W, size_t H, size_t Bpp, size_t N>
constexpr lv_image_dsc_t descriptor(lv_color_format_t cf, const std::array<uint8_t, N>& data) {
    static_assert(N == Layout<W, H, Bpp>::size);
    return lv_image_dsc_t{{LV_IMAGE_HEADER_MAGIC, (uint8_t)cf, 0, (uint16_t)W, (uint16_t)H,
                           (uint16_t)Layout<W, H, Bpp>::stride, 0},
                          (uint32_t)N,
                          data.data(),
                          nullptr};
}

} // namespace icon_pixels

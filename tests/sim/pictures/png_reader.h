#pragma once
// PNG files read back as grey pictures, for tests of the pictures the simulator writes.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vtest {

struct GreyImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(unsigned x, unsigned y) const { return pixels[size_t{y} * width + x]; }
};

// Empty (0 x 0) when the file is not a PNG.
GreyImage read_grey_png(const std::filesystem::path& path);

struct RgbImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> pixels; // three bytes a pixel
    uint32_t at(unsigned x, unsigned y) const {
        const uint8_t* p = &pixels[(size_t{y} * width + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

// Any PNG as 0xRRGGBB pixels; empty (0 x 0) when the file is not a PNG.
RgbImage read_rgb_png(const std::filesystem::path& path);

} // namespace vtest

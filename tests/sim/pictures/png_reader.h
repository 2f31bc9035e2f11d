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

} // namespace vtest

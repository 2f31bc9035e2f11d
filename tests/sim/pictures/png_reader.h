#pragma once
// PNG files read back as grey or colour pictures, for tests of the pictures the simulator writes.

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

struct Rgb8 {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb8&) const = default;
};

struct ColourImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<Rgb8> pixels;
    const Rgb8& at(unsigned x, unsigned y) const { return pixels[size_t{y} * width + x]; }
};

// Empty (0 x 0) when the file is not a PNG.
GreyImage read_grey_png(const std::filesystem::path& path);
ColourImage read_colour_png(const std::filesystem::path& path);

} // namespace vtest

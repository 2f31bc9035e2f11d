#pragma once
// A panel's picture as a PNG file, each pixel drawn as a square of scale x scale: 8-bit grey for the back
// panel, 8-bit RGB for the front one.

#include <cstdint>
#include <filesystem>
#include <span>

namespace vsim {

struct GreyPicture {
    unsigned width;
    unsigned height;
    std::span<const uint8_t> pixels; // row-major, one byte a pixel
};

struct ColourPicture {
    unsigned width;
    unsigned height;
    std::span<const uint8_t> pixels; // row-major, red, green, blue a pixel
};

// False when the file cannot be written.
bool write_grey_png(const std::filesystem::path& path, const GreyPicture& picture, unsigned scale);
bool write_colour_png(const std::filesystem::path& path, const ColourPicture& picture, unsigned scale);

} // namespace vsim

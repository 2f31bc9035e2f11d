#pragma once
// A grey picture as an 8-bit grey PNG file, each pixel drawn as a square of scale x scale.

#include <filesystem>
#include <span>

namespace vsim {

struct GreyPicture {
    unsigned width;
    unsigned height;
    std::span<const uint8_t> pixels; // row-major, one byte a pixel
};

// False when the file cannot be written.
bool write_grey_png(const std::filesystem::path& path, const GreyPicture& picture, unsigned scale);

} // namespace vsim

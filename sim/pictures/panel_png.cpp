/*
 * Writes grey and colour pictures as enlarged PNG files through one shared routine, which differs
 * for them only in the number of channels. It builds the whole enlarged picture in memory before
 * stb_image_write sees it.
 */
#include "sim/pictures/panel_png.h"

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace vsim {
namespace {

// The pixels must hold width * height * channels bytes, with the channels of a pixel side by side.
bool write_scaled(const std::filesystem::path& path, unsigned width, unsigned height, unsigned channels,
                  std::span<const uint8_t> pixels, unsigned scale) {
    unsigned out_width = width * scale, out_height = height * scale;
    std::vector<uint8_t> scaled(size_t{out_width} * out_height * channels);
    // With width 4, 3 channels and scale 2, output x 5, y 2 reads source x 2, y 1, whose bytes
    // start at (1 * 4 + 2) * 3 = 18.
    for (unsigned y = 0; y < out_height; ++y)
        for (unsigned x = 0; x < out_width; ++x)
            for (unsigned c = 0; c < channels; ++c)
                scaled[(size_t{y} * out_width + x) * channels + c] =
                    pixels[(size_t{y / scale} * width + x / scale) * channels + c];
    // The last argument is the row stride in bytes, not pixels; the rows have no padding.
    return stbi_write_png(path.c_str(), static_cast<int>(out_width), static_cast<int>(out_height),
                          static_cast<int>(channels), scaled.data(),
                          static_cast<int>(out_width * channels)) != 0;
}

} // namespace

bool write_grey_png(const std::filesystem::path& path, const GreyPicture& picture, unsigned scale) {
    return write_scaled(path, picture.width, picture.height, 1, picture.pixels, scale);
}

bool write_colour_png(const std::filesystem::path& path, const ColourPicture& picture, unsigned scale) {
    return write_scaled(path, picture.width, picture.height, 3, picture.pixels, scale);
}

} // namespace vsim

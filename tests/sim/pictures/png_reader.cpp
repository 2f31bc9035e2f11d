/*
 * Reads PNG files into the tests' image types through stb_image, whose code is compiled here with
 * PNG support alone. Both readers share one template, which asks for one or three channels
 * whatever the file stores and gives an empty image when loading fails.
 */
#include "tests/sim/pictures/png_reader.h"

#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace vtest {

namespace {

template <typename Image> Image read_png(const std::filesystem::path& path, int channels) {
    int width = 0, height = 0, file_channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
        stbi_load(path.c_str(), &width, &height, &file_channels, channels), stbi_image_free);
    if (!data)
        return {};
    Image image{static_cast<unsigned>(width), static_cast<unsigned>(height), {}};
    image.pixels.assign(data.get(), data.get() + size_t(width) * size_t(height) * size_t(channels));
    return image;
}

} // namespace

GreyImage read_grey_png(const std::filesystem::path& path) {
    return read_png<GreyImage>(path, 1);
}

RgbImage read_rgb_png(const std::filesystem::path& path) {
    return read_png<RgbImage>(path, 3);
}

} // namespace vtest

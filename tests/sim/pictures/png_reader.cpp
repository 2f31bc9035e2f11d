#include "tests/sim/pictures/png_reader.h"

#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace vtest {

GreyImage read_grey_png(const std::filesystem::path& path) {
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
        stbi_load(path.c_str(), &width, &height, &channels, 1), stbi_image_free);
    if (!data)
        return {};
    GreyImage image{static_cast<unsigned>(width), static_cast<unsigned>(height), {}};
    image.pixels.assign(data.get(), data.get() + size_t(width) * size_t(height));
    return image;
}

ColourImage read_colour_png(const std::filesystem::path& path) {
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
        stbi_load(path.c_str(), &width, &height, &channels, 3), stbi_image_free);
    if (!data)
        return {};
    ColourImage image{static_cast<unsigned>(width), static_cast<unsigned>(height), {}};
    const stbi_uc* bytes = data.get();
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        image.pixels.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return image;
}

} // namespace vtest

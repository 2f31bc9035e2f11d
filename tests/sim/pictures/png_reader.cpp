#include "tests/sim/pictures/png_reader.h"

#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace vtest {
namespace {

struct Loaded {
    unsigned width = 0;
    unsigned height = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> bytes{nullptr, stbi_image_free};
};

// The picture with `channels` bytes a pixel; no bytes when the file is not a PNG.
Loaded load(const std::filesystem::path& path, int channels) {
    int width = 0, height = 0, in_file = 0;
    Loaded loaded;
    loaded.bytes.reset(stbi_load(path.c_str(), &width, &height, &in_file, channels));
    if (loaded.bytes) {
        loaded.width = static_cast<unsigned>(width);
        loaded.height = static_cast<unsigned>(height);
    }
    return loaded;
}

} // namespace

GreyImage read_grey_png(const std::filesystem::path& path) {
    Loaded loaded = load(path, 1);
    if (!loaded.bytes)
        return {};
    GreyImage image{loaded.width, loaded.height, {}};
    image.pixels.assign(loaded.bytes.get(), loaded.bytes.get() + size_t{loaded.width} * loaded.height);
    return image;
}

ColourImage read_colour_png(const std::filesystem::path& path) {
    Loaded loaded = load(path, 3);
    if (!loaded.bytes)
        return {};
    ColourImage image{loaded.width, loaded.height, {}};
    const stbi_uc* bytes = loaded.bytes.get();
    for (size_t i = 0; i < size_t{loaded.width} * loaded.height; ++i)
        image.pixels.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return image;
}

} // namespace vtest

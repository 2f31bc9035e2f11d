/*
 * Loads and saves PNG pictures through the stb libraries and enlarges pictures for viewing. The
 * two IMPLEMENTATION macros put the libraries' function bodies into this translation unit, so no
 * other one in the program may define them.
 */
#include "tools/asset/rgba_image.h"

#include <algorithm>
#include <memory>

#include "tools/asset/asset_error.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace vasset {

RgbaImage read_png(const std::filesystem::path& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 makes stb convert whatever the file holds to R, G, B, A, so the copy below can
    // rely on width * height * 4 bytes.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
        stbi_load(path.c_str(), &width, &height, &channels, 4), stbi_image_free);
    if (!data) {
        throw AssetError(path.string() + ": not a PNG picture (" + stbi_failure_reason() + ")");
    }
    RgbaImage image(static_cast<size_t>(width), static_cast<size_t>(height));
    std::copy(data.get(), data.get() + image.rgba.size(), image.rgba.begin());
    return image;
}

void write_png(const std::filesystem::path& path, const RgbaImage& image) {
    if (image.width == 0 || image.height == 0) {
        throw AssetError(path.string() + ": nothing to draw");
    }
    if (!stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                        image.rgba.data(), static_cast<int>(image.width * 4))) {
        throw AssetError(path.string() + ": cannot write the picture");
    }
}

// Whole-number division picks the source: at scale 3, output columns 3 to 5 come from column 1.
// Scale 0 gives an empty picture.
RgbaImage scale_up(const RgbaImage& image, size_t scale) {
    RgbaImage out(image.width * scale, image.height * scale);
    for (size_t y = 0; y < out.height; y++)
        for (size_t x = 0; x < out.width; x++)
            std::copy_n(image.pixel(x / scale, y / scale), 4, out.pixel(x, y));
    return out;
}

} // namespace vasset

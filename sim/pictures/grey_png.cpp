/*
 * Enlarges a grey picture by repeating each pixel scale times across and down, then hands the
 * enlarged copy to stb_image_write as a one-channel PNG.
 */
#include "sim/pictures/grey_png.h"

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace vsim {

bool write_grey_png(const std::filesystem::path& path, const GreyPicture& picture, unsigned scale) {
    unsigned width = picture.width * scale, height = picture.height * scale;
    std::vector<uint8_t> scaled(size_t{width} * height);
    // With scale 3, output columns 3 to 5 all divide down to source column 1.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            scaled[size_t{y} * width + x] = picture.pixels[(y / scale) * picture.width + x / scale];
    return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 1, scaled.data(),
                          static_cast<int>(width)) != 0;
}

} // namespace vsim

#pragma once
// The toolkit's binary image files (".image"): a 12-byte header with the magic byte 0x19 (or the older 4-byte
// header), a palette of B, G, R, A entries for the indexed formats, then rows of pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/asset/rgba_image.h"

namespace vasset {

enum class ImageFormat : uint8_t {
    L8 = 0x06,
    I1 = 0x07,
    I4 = 0x09,
    Rgb888 = 0x0F,
    Argb8888 = 0x10,
};

std::optional<ImageFormat> image_format_from_name(const std::string& name); // "i1", "i4", "l8", ...
const char* image_format_name(ImageFormat format);

// The file for the picture; AssetError when its colours do not fit the format (what names `what`).
std::vector<uint8_t> encode_image(const RgbaImage& image, ImageFormat format, bool legacy_header,
                                  const std::string& what);
// The picture a file holds, in either header form; AssetError when it is not one of the formats above.
RgbaImage decode_image(std::span<const uint8_t> file, const std::string& what);

} // namespace vasset

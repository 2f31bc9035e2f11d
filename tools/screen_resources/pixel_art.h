#pragma once
// Pictures drawn as text: "colour <character> <RRGGBBAA>" lines give the palette, each "frame" line starts a
// picture whose rows follow, one character a pixel; a line that starts with "# " is a comment.

#include <filesystem>
#include <vector>

#include "tools/asset/rgba_image.h"

namespace vpixel {

// Throws std::runtime_error naming the line for a malformed file.
std::vector<vasset::RgbaImage> read_pixel_art(const std::filesystem::path& path);

} // namespace vpixel

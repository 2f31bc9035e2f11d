#pragma once
// Binary fonts from outline fonts (TTF, OTF, WOFF) through the npm lv_font_conv tool.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vasset {

struct FontConversion {
    std::filesystem::path in;
    std::filesystem::path out;
    int size = 0;
    int bpp = 1;
    std::vector<std::string> ranges; // lv_font_conv's --range values, e.g. "0x20-0x7E"
};

// The converter to run: the given path, else $VANTREL_LV_FONT_CONV, else the project's local npm install.
std::filesystem::path font_converter_path(const std::optional<std::filesystem::path>& given);
// lv_font_conv's arguments for an uncompressed binary font ("--format bin"), what the toolkit's loader reads.
std::vector<std::string> font_converter_arguments(const FontConversion& conversion);
// Runs the converter; AssetError when it cannot be started or fails (with its own message).
void convert_font(const std::filesystem::path& converter, const FontConversion& conversion);

} // namespace vasset

#pragma once
// Command line of vantrel-asset.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/asset/anim_file_writer.h"
#include "tools/asset/font_converter.h"
#include "tools/asset/lvgl_image.h"

namespace vasset {

struct ImageCommand {
    std::filesystem::path in;
    std::filesystem::path out;
    ImageFormat format = ImageFormat::Argb8888;
    bool legacy = false;
};

struct AnimCommand {
    std::vector<std::filesystem::path> inputs; // PNG files, or one folder of them
    std::filesystem::path out;
    AnimOptions options;
};

// An outline font through lv_font_conv.
struct FontConvertCommand {
    FontConversion conversion;
    std::optional<std::filesystem::path> converter;
};

// A BDF pixel font into the source of a built-in font.
struct FontCompileCommand {
    std::filesystem::path in;
    std::filesystem::path out;
    std::string name;
    int line_height = 0;
    int base_line = 0;
};

struct ShowCommand {
    std::filesystem::path in;
    std::filesystem::path out;
    size_t scale = 1;
};

using AssetCommand =
    std::variant<ImageCommand, AnimCommand, FontConvertCommand, FontCompileCommand, ShowCommand>;

struct ParsedAsset {
    std::optional<AssetCommand> command; // empty: print `message` and exit with `exit_code`
    std::string message;
    int exit_code = 0;
};

constexpr int EXIT_USAGE = 64;

ParsedAsset parse_asset_command(const std::vector<std::string>& arguments);
extern const char* const ASSET_HELP;

} // namespace vasset

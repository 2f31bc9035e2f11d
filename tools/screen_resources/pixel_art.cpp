/*
 * Reads a text drawing into RGBA images in two passes. The first collects the palette and the rows
 * of each frame; the second checks the sizes and looks up the characters. As pixels are resolved
 * after the last line, a colour may be defined below the rows that use it, and a later definition
 * of the same character replaces the earlier one in all frames.
 */
#include "tools/screen_resources/pixel_art.h"

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vpixel {

namespace {

std::runtime_error bad_line(const std::filesystem::path& path, int number, const std::string& why) {
    return std::runtime_error(path.string() + ":" + std::to_string(number) + ": " + why);
}

} // namespace

std::vector<vasset::RgbaImage> read_pixel_art(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(path.string() + ": cannot be read");
    std::map<char, std::array<uint8_t, 4>> palette;
    std::vector<std::vector<std::string>> frames;
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        // Skipping empty lines means a stored row has at least one character, so the width taken
        // below is at least 1.
        if (line.empty() || line.rfind("# ", 0) == 0)
            continue;
        if (line.rfind("colour ", 0) == 0) {
            std::istringstream fields(line.substr(7));
            std::string key, value;
            fields >> key >> value;
            if (key.size() != 1 || value.size() != 8)
                throw bad_line(path, number, "a colour is one character and RRGGBBAA");
            // FF8000C0 splits into FF, 80, 00 and C0, from the top byte down.
            uint32_t rgba = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
            palette[key[0]] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
        } else if (line == "frame") {
            frames.emplace_back();
        } else if (frames.empty()) {
            throw bad_line(path, number, "rows before the first frame");
        } else {
            frames.back().push_back(line);
        }
    }
    // Must come before the size is taken, which reads the first row of the first frame.
    if (frames.empty() || frames.front().empty())
        throw std::runtime_error(path.string() + ": no picture");
    std::vector<vasset::RgbaImage> pictures;
    size_t width = frames.front().front().size();
    size_t height = frames.front().size();
    for (const auto& rows : frames) {
        // The first frame sets the size for all; a later "frame" line with no rows has height 0
        // and is refused here.
        if (rows.size() != height)
            throw std::runtime_error(path.string() + ": frames of different heights");
        vasset::RgbaImage picture(width, height);
        for (size_t y = 0; y < height; y++) {
            if (rows[y].size() != width)
                throw std::runtime_error(path.string() + ": rows of different widths");
            for (size_t x = 0; x < width; x++) {
                auto colour = palette.find(rows[y][x]);
                if (colour == palette.end())
                    throw std::runtime_error(path.string() + ": '" + rows[y][x] + "' has no colour");
                std::copy(colour->second.begin(), colour->second.end(), picture.pixel(x, y));
            }
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

} // namespace vpixel

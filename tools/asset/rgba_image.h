#pragma once
// Pictures on the host: 8-bit R, G, B, A a pixel, rows from the top.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vasset {

struct RgbaImage {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> rgba; // width * height * 4

    RgbaImage() = default;
    RgbaImage(size_t w, size_t h) : width(w), height(h), rgba(w * h * 4, 0) {}
    uint8_t* pixel(size_t x, size_t y) { return rgba.data() + (y * width + x) * 4; }
    const uint8_t* pixel(size_t x, size_t y) const { return rgba.data() + (y * width + x) * 4; }
    bool operator==(const RgbaImage&) const = default;
};

RgbaImage read_png(const std::filesystem::path& path);
void write_png(const std::filesystem::path& path, const RgbaImage& image);
// Every pixel as a square of scale x scale pixels.
RgbaImage scale_up(const RgbaImage& image, size_t scale);

} // namespace vasset

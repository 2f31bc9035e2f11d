/*
 * Composes the visible picture from RAM and registers without keeping any state. Each panel row is
 * traced through the COM wiring to a RAM row and each column to a pixel in it, then the grey is
 * modified by the display modes and looked up in a light table built once per picture.
 */
#include "platform/devices/oled/oled_picture.h"

#include <cmath>
#include <optional>

namespace vdev {
namespace {

using Registers = Ssd1320Registers;

constexpr unsigned kMaxLevel = 63;
constexpr double kDisplayGamma = 2.2;

// The RAM row that the panel's row y shows, or none when the scan does not reach its COM line.
std::optional<unsigned> ram_row_of(const Registers& registers, unsigned y) {
    unsigned com = kOledFirstCom + y;
    unsigned line = registers.com_remap ? Registers::kRamRows - 1 - com : com;
    unsigned counter = (line + registers.offset) % Registers::kRamRows;
    if (counter >= registers.scanned_rows())
        return std::nullopt;
    return (registers.start_line + counter) % Registers::kRamRows;
}

// The pixel of a RAM row that the panel's column x shows: segment 159 - x, the glass being mirrored.
unsigned pixel_of(const Registers& registers, unsigned x) {
    unsigned segment = OledPicture::kWidth - 1 - x;
    return registers.segment_remap ? OledPicture::kWidth - 1 - segment : segment;
}

std::array<uint8_t, 16> light_of_grey(const Registers& registers) {
    std::array<uint8_t, 16> light{};
    double contrast = (registers.contrast + 1) / 256.0;
    // Grey 0 has no table entry and stays dark, hence the index grey - 1. Contrast 127 halves the
    // light: level 63 then gives 255 * 0.5^(1/2.2), about 186.
    for (unsigned grey = 1; grey < light.size(); ++grey) {
        double level = (registers.grey_levels[grey - 1] & kMaxLevel) / double(kMaxLevel);
        light[grey] = static_cast<uint8_t>(std::lround(255 * std::pow(level * contrast, 1 / kDisplayGamma)));
    }
    return light;
}

} // namespace

OledPicture compose_oled_picture(const Registers& registers, std::span<const uint8_t> ram, bool lit) {
    OledPicture picture;
    if (!lit)
        return picture;
    std::array<uint8_t, 16> light = light_of_grey(registers);
    for (unsigned y = 0; y < OledPicture::kHeight; ++y) {
        std::optional<unsigned> row = ram_row_of(registers, y);
        // An unscanned row keeps grey and light 0, even with inverse set.
        if (!row)
            continue;
        const uint8_t* bytes = ram.data() + *row * Registers::kRamColumns;
        for (unsigned x = 0; x < OledPicture::kWidth; ++x) {
            unsigned pixel = pixel_of(registers, x);
            // The even pixel is the low nibble: byte 0xA3 holds grey 3, then grey 10.
            uint8_t grey = (bytes[pixel / 2] >> (4 * (pixel % 2))) & 0xFu;
            if (registers.entire_display_on)
                grey = 0xF;
            // Applied after the entire-display override, so both together give grey 0.
            if (registers.inverse)
                grey = 0xF - grey;
            picture.grey[y * OledPicture::kWidth + x] = grey;
            picture.light[y * OledPicture::kWidth + x] = light[grey];
        }
    }
    return picture;
}

} // namespace vdev

#pragma once
// What the 160 x 80 panel shows, composed from the controller's RAM and registers. The glass sits on COM
// lines 40..119 and is mounted mirrored along its rows, so the configuration that brings RAM row 0 column 0
// to the top left corner is: segment re-map, normal COM scan, 80 rows multiplexed, offset 120, start line 0.
//
// Each pixel has the grey (0..15) it shows, 0 where the panel is dark, and the light a person sees: the
// grey's level in the grey-scale table (six bits) times the contrast, as relative luminance encoded like an
// sRGB grey so a picture of it looks as the panel does.

#include <array>
#include <cstdint>
#include <span>

#include "platform/devices/oled/ssd1320_registers.h"

namespace vdev {

struct OledPicture {
    static constexpr unsigned kWidth = 160;
    static constexpr unsigned kHeight = 80;
    std::array<uint8_t, kWidth * kHeight> grey{};
    std::array<uint8_t, kWidth * kHeight> light{};

    uint8_t grey_at(unsigned x, unsigned y) const { return grey[y * kWidth + x]; }
    uint8_t light_at(unsigned x, unsigned y) const { return light[y * kWidth + x]; }
    bool operator==(const OledPicture&) const = default;
};

// The panel's first COM line.
constexpr unsigned kOledFirstCom = 40;

// lit: the controller runs, its display is on and the panel has its supply.
OledPicture compose_oled_picture(const Ssd1320Registers& registers, std::span<const uint8_t> ram, bool lit);

} // namespace vdev

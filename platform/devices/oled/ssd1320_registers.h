#pragma once
// What the SSD1320 controller holds besides its display RAM: the settings its commands write and the RAM
// address pointers of the write window. Values are those after its reset.

#include <array>
#include <cstdint>

namespace vdev {

struct Ssd1320Window {
    uint8_t first = 0;
    uint8_t last = 0;
    bool operator==(const Ssd1320Window&) const = default;
};

struct Ssd1320Registers {
    static constexpr unsigned kRamColumns = 80; // two 4-bit pixels a byte: 160 segments
    static constexpr unsigned kRamRows = 160;
    static constexpr unsigned kGreyLevels = 15; // levels of grey 1..15; grey 0 is off

    bool display_on = false;          // AE / AF
    bool entire_display_on = false;   // A5: every pixel at grey 15
    bool inverse = false;             // A7
    bool segment_remap = false;       // A1: RAM column 0 drives the last segment
    bool com_remap = false;           // C8: COM lines scanned in reverse
    uint8_t clock = 0x20;             // D5: oscillator setting (high nibble), divide ratio - 1 (low nibble)
    uint8_t multiplex = 159;          // A8: COM rows scanned - 1
    uint8_t offset = 0;               // D3: vertical shift of the scan in COM lines
    uint8_t start_line = 0;           // A2: RAM row of the first scanned row
    uint8_t com_pins = 0x12;          // DA
    uint8_t contrast = 0x7F;          // 81
    uint8_t precharge_voltage = 0x1E; // BC
    uint8_t precharge_period = 0x22;  // D9: phase 1 (low nibble), phase 2 (high nibble) in clocks
    uint8_t vcomh = 0x30;             // DB
    uint8_t iref = 0x00;              // AD
    std::array<uint8_t, 3> d8{};      // D8's three bytes
    std::array<uint8_t, kGreyLevels> grey_levels{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
    bool vertical_addressing = false;          // 20: 0 horizontal, 1 vertical
    Ssd1320Window columns{0, kRamColumns - 1}; // 21
    Ssd1320Window rows{0, kRamRows - 1};       // 22
    uint8_t column = 0;                        // where the next data byte goes
    uint8_t row = 0;

    unsigned scanned_rows() const { return multiplex + 1u; }
    bool operator==(const Ssd1320Registers&) const = default;
};

} // namespace vdev

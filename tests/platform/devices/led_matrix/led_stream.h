#pragma once
// The LED driver chain's bit stream as the front display sends it on the two-wire port, built here
// independently of the system's encoder so the models can be driven without the image.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace led_stream {

constexpr unsigned kWidth = 72;
constexpr unsigned kHeight = 16;
constexpr unsigned kFrameBytes = kWidth * kHeight * 3;
constexpr uint8_t kVsync = 0xA8;

// One 16-bit word, MSB first, with LE high for its last `le_cycles` cycles (at most 16).
inline void append_word(std::vector<uint8_t>& out, uint16_t value, unsigned le_cycles = 0) {
    for (int byte = 0; byte < 4; ++byte) {
        uint8_t b = 0;
        for (int c = 0; c < 4; ++c) {
            unsigned cycle = byte * 4 + c; // 0..15
            unsigned bit = (value >> (15 - cycle)) & 1u;
            unsigned le = cycle >= 16 - le_cycles ? 1u : 0u;
            b |= static_cast<uint8_t>(((le << 1) | bit) << (6 - 2 * c));
        }
        out.push_back(b);
    }
}

// The same cycles `delay` idle ones (LE and SDI low) later, idle ones filling the last byte.
inline std::vector<uint8_t> delayed(const std::vector<uint8_t>& bytes, unsigned delay) {
    std::vector<uint8_t> cycles(delay, 0); // LE << 1 | SDI, one a cycle
    for (uint8_t byte : bytes)
        for (int shift = 6; shift >= 0; shift -= 2)
            cycles.push_back(static_cast<uint8_t>((byte >> shift) & 3u));
    cycles.resize((cycles.size() + 3) / 4 * 4, 0);
    std::vector<uint8_t> out(cycles.size() / 4, 0);
    for (size_t i = 0; i < cycles.size(); ++i)
        out[i / 4] |= static_cast<uint8_t>(cycles[i] << (6 - 2 * (i % 4)));
    return out;
}

// A register write: a preactive word, then per chip values[2], values[1], values[0], the command's LE
// cycles at the end of the chain's last word.
inline std::vector<uint8_t> register_write(unsigned command, std::array<uint16_t, 3> values) {
    std::vector<uint8_t> out;
    append_word(out, 0, 14);
    for (int chip = 0; chip < 3; ++chip)
        for (int i = 2; i >= 0; --i)
            append_word(out, values[i], chip == 2 && i == 0 ? command : 0);
    return out;
}

// The configuration the driver sends at init, then operation enable.
inline std::vector<uint8_t> configuration() {
    std::vector<uint8_t> out;
    const std::pair<unsigned, std::array<uint16_t, 3>> table[] = {{4, {0x1730, 0x1730, 0x1730}},
                                                                  {6, {0x7FFF, 0x73FF, 0x5FFF}},
                                                                  {8, {0x41F7, 0x41F7, 0x41F7}},
                                                                  {10, {0x4001, 0x4001, 0x4001}},
                                                                  {12, {0, 0, 0}}};
    for (const auto& [command, values] : table) {
        auto bytes = register_write(command, values);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Pixel index in a frame of the stream's transmit position p (0..1151).
inline unsigned pixel_of_position(unsigned p) {
    unsigned t = p / 3, k = p % 3, c = p / 48;
    unsigned y = (t & 8) ? (t % 16) - 8 : 15 - (t % 16);
    return y * kWidth + c + (2 - k) * 24;
}

// A frame (72 x 16, blue, green, red bytes) with each channel through `grey`, a data latch after every
// group of three pixels.
inline std::vector<uint8_t> frame_stream(const std::vector<uint8_t>& frame,
                                         const std::function<uint16_t(uint8_t)>& grey) {
    std::vector<uint8_t> out;
    out.reserve(13824);
    for (unsigned p = 0; p < kWidth * kHeight; ++p) {
        const uint8_t* pixel = &frame[pixel_of_position(p) * 3];
        for (int channel = 0; channel < 3; ++channel)
            append_word(out, grey(pixel[channel]), p % 3 == 2 && channel == 2 ? 1 : 0);
    }
    return out;
}

inline uint16_t linear(uint8_t value) {
    return static_cast<uint16_t>(value * 257);
}

// A frame where every pixel differs: blue = column, green = row * 16, red = 255 - column.
inline std::vector<uint8_t> test_frame() {
    std::vector<uint8_t> frame(kFrameBytes);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            uint8_t* pixel = &frame[(y * kWidth + x) * 3];
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y * 16);
            pixel[2] = static_cast<uint8_t>(255 - x);
        }
    return frame;
}

// The row register's pattern for each of the 24 scan steps with the rows on.
constexpr std::array<uint8_t, 24> kRowsOn = {0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02,
                                             0x12, 0x0A, 0x1A, 0x06, 0x16, 0x0E, 0x1E, 0x40,
                                             0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01};

// ... and with the rows off.
constexpr std::array<uint8_t, 24> kRowsOff = [] {
    std::array<uint8_t, 24> table{};
    table.fill(0x20);
    return table;
}();

} // namespace led_stream

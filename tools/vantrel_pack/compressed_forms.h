#pragma once
// The compressed forms of the resources archive that the updater's tar reader recognises: gzip, and
// heatshrink behind its 7-byte stream header.

#include <cstdint>
#include <span>
#include <vector>

namespace vpack {

// Window of 2^11 bytes, references of up to 2^4 bytes: a small decoder on the device.
inline constexpr uint8_t HEATSHRINK_WINDOW_SZ2 = 11;
inline constexpr uint8_t HEATSHRINK_LOOKAHEAD_SZ2 = 4;
inline constexpr size_t HEATSHRINK_HEADER_SIZE = 7;

std::vector<uint8_t> gzip_compress(std::span<const uint8_t> data);
// "HSDS", version 1, window and look-ahead sizes (log2), then the heatshrink stream.
std::vector<uint8_t> heatshrink_compress(std::span<const uint8_t> data);

} // namespace vpack

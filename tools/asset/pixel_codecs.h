#pragma once
// The two compressed pixel encodings of ".anim" frames, both ways.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vasset {

// Opcodes of a count n (1..127) in the low 7 bits: top bit set, n blocks of literals follow; clear, one block
// follows and stands for n copies. The input is whole blocks.
std::vector<uint8_t> rle_encode(std::span<const uint8_t> data, size_t block);
// Empty when the data is cut off inside an opcode.
std::optional<std::vector<uint8_t>> rle_decode(std::span<const uint8_t> data, size_t block);

// The QOI chunk stream (no header, no end marker) of pixels given as B, G, R, A.
std::vector<uint8_t> qoi_encode(std::span<const uint8_t> bgra);
// Empty when a chunk is cut off.
std::optional<std::vector<uint8_t>> qoi_decode(std::span<const uint8_t> chunks);

} // namespace vasset

/*
 * Packs and unpacks pixel bytes in two ways: run-length coding over blocks of a size the caller
 * picks, and the QOI chunk stream over four-byte pixels. The QOI pair must stay in step: both
 * sides start from opaque black and a zeroed table of 64 colours, and both file colours in that
 * table by the same hash. The decoders check that an opcode's operands are all there before
 * reading them, and return nullopt when the input stops short.
 */
#include "tools/asset/pixel_codecs.h"

#include <algorithm>
#include <array>

namespace vasset {
namespace {

// Also the mask that rle_decode takes the count with, so it must stay all ones below kLiteral.
constexpr size_t kMaxCount = 127;
constexpr uint8_t kLiteral = 0x80;

struct Qoi {
    static constexpr uint8_t kIndex = 0x00, kDiff = 0x40, kLuma = 0x80, kRun = 0xC0, kRgb = 0xFE,
                             kRgba = 0xFF;
    // A run is stored as length - 1 in 6 bits. Lengths 63 and 64 would give 0xFE and 0xFF, which
    // are kRgb and kRgba, so 62 (0xFD) is the longest.
    static constexpr size_t kMaxRun = 62;
    using Pixel = std::array<uint8_t, 4>; // R, G, B, A
    static size_t hash(const Pixel& p) { return (p[0] * 3u + p[1] * 5u + p[2] * 7u + p[3] * 11u) % 64; }
};

bool same_block(std::span<const uint8_t> data, size_t a, size_t b, size_t block) {
    return std::equal(data.begin() + a * block, data.begin() + (a + 1) * block, data.begin() + b * block);
}

} // namespace

// Scans with i while literal_start marks the first block not yet written. Single blocks only move
// i on; they are written when a run or the end comes. With one-byte blocks, A A A B C becomes 03 A
// 82 B C. The block size must not be zero.
std::vector<uint8_t> rle_encode(std::span<const uint8_t> data, size_t block) {
    const size_t blocks = data.size() / block;
    std::vector<uint8_t> out;
    size_t literal_start = 0;
    auto flush_literals = [&](size_t end) {
        while (literal_start < end) {
            size_t n = std::min(kMaxCount, end - literal_start);
            out.push_back(static_cast<uint8_t>(kLiteral | n));
            out.insert(out.end(), data.begin() + literal_start * block,
                       data.begin() + (literal_start + n) * block);
            literal_start += n;
        }
    };
    size_t i = 0;
    while (i < blocks) {
        size_t run = 1;
        // The cap splits long runs: 130 equal blocks become a run of 127 and a run of 3.
        while (i + run < blocks && run < kMaxCount && same_block(data, i, i + run, block))
            run++;
        if (run >= 2) {
            // The waiting literals stand before the run in the data, so they must go out first.
            flush_literals(i);
            out.push_back(static_cast<uint8_t>(run));
            out.insert(out.end(), data.begin() + i * block, data.begin() + (i + 1) * block);
            i += run;
            literal_start = i;
        } else {
            i++;
        }
    }
    flush_literals(blocks);
    return out;
}

std::optional<std::vector<uint8_t>> rle_decode(std::span<const uint8_t> data, size_t block) {
    std::vector<uint8_t> out;
    size_t in = 0;
    while (in < data.size()) {
        const uint8_t op = data[in++];
        const size_t n = op & kMaxCount;
        const size_t bytes = op & kLiteral ? n * block : block;
        if (bytes > data.size() - in)
            return std::nullopt;
        // Literals are copied once as a whole, a run's block n times. A run with count 0 uses up
        // its block and yields nothing.
        for (size_t copy = 0; copy < (op & kLiteral ? 1 : n); copy++)
            out.insert(out.end(), data.begin() + in, data.begin() + in + bytes);
        in += bytes;
    }
    return out;
}

std::vector<uint8_t> qoi_encode(std::span<const uint8_t> bgra) {
    std::array<Qoi::Pixel, 64> index{};
    Qoi::Pixel prev = {0, 0, 0, 255};
    std::vector<uint8_t> out;
    size_t run = 0;
    const size_t pixels = bgra.size() / 4;
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t* p = bgra.data() + i * 4;
        const Qoi::Pixel px = {p[2], p[1], p[0], p[3]};
        if (px == prev) {
            run++;
            // The last pixel closes the run too, as no later pixel would write it.
            if (run == Qoi::kMaxRun || i + 1 == pixels) {
                out.push_back(static_cast<uint8_t>(Qoi::kRun | (run - 1)));
                run = 0;
            }
            continue;
        }
        if (run > 0) {
            out.push_back(static_cast<uint8_t>(Qoi::kRun | (run - 1)));
            run = 0;
        }
        const size_t h = Qoi::hash(px);
        if (index[h] == px) {
            out.push_back(static_cast<uint8_t>(Qoi::kIndex | h));
        } else {
            index[h] = px;
            // Differences wrap at 8 bits, so a step from 255 to 0 counts as +1 and still fits a
            // short chunk. The decoder's casts to uint8_t wrap back the same way.
            const int dr = static_cast<int8_t>(px[0] - prev[0]);
            const int dg = static_cast<int8_t>(px[1] - prev[1]);
            const int db = static_cast<int8_t>(px[2] - prev[2]);
            const int dr_dg = dr - dg;
            const int db_dg = db - dg;
            // Only kRgba and kIndex chunks can change alpha, so the shorter forms below need it
            // equal to the previous pixel's.
            if (px[3] != prev[3]) {
                out.insert(out.end(), {Qoi::kRgba, px[0], px[1], px[2], px[3]});
            } else if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                // Steps of +1, -1, 0 in R, G, B are stored as 3, 1, 2, giving 0x76.
                out.push_back(static_cast<uint8_t>(Qoi::kDiff | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
            } else if (dg >= -32 && dg <= 31 && dr_dg >= -8 && dr_dg <= 7 && db_dg >= -8 && db_dg <= 7) {
                out.push_back(static_cast<uint8_t>(Qoi::kLuma | (dg + 32)));
                // Red and blue are stored relative to green: steps of 12, 10, 7 give 0xAA for
                // green, then 2 and -3 with 8 added, 0xA5.
                out.push_back(static_cast<uint8_t>((dr_dg + 8) << 4 | (db_dg + 8)));
            } else {
                out.insert(out.end(), {Qoi::kRgb, px[0], px[1], px[2]});
            }
        }
        prev = px;
    }
    return out;
}

std::optional<std::vector<uint8_t>> qoi_decode(std::span<const uint8_t> chunks) {
    std::array<Qoi::Pixel, 64> index{};
    Qoi::Pixel px = {0, 0, 0, 255};
    std::vector<uint8_t> out;
    size_t in = 0;
    while (in < chunks.size()) {
        const uint8_t op = chunks[in++];
        const size_t operands = op == Qoi::kRgb             ? 3
                                : op == Qoi::kRgba          ? 4
                                : (op & 0xC0) == Qoi::kLuma ? 1
                                                            : 0;
        if (operands > chunks.size() - in)
            return std::nullopt;
        const uint8_t* arg = chunks.data() + in;
        in += operands;
        size_t run = 1;
        // The two full-byte opcodes are tested first, because their top two bits are those of
        // kRun.
        if (op == Qoi::kRgb) {
            px = {arg[0], arg[1], arg[2], px[3]};
        } else if (op == Qoi::kRgba) {
            px = {arg[0], arg[1], arg[2], arg[3]};
        } else if ((op & 0xC0) == Qoi::kIndex) {
            // The top bits of kIndex are zero, so op is itself the slot, 0 to 63.
            px = index[op];
        } else if ((op & 0xC0) == Qoi::kDiff) {
            px[0] = static_cast<uint8_t>(px[0] + ((op >> 4) & 3) - 2);
            px[1] = static_cast<uint8_t>(px[1] + ((op >> 2) & 3) - 2);
            px[2] = static_cast<uint8_t>(px[2] + (op & 3) - 2);
        } else if ((op & 0xC0) == Qoi::kLuma) {
            const int dg = (op & 0x3F) - 32;
            px[0] = static_cast<uint8_t>(px[0] + dg - 8 + (arg[0] >> 4));
            px[1] = static_cast<uint8_t>(px[1] + dg);
            px[2] = static_cast<uint8_t>(px[2] + dg - 8 + (arg[0] & 0x0F));
        } else {
            run = (op & 0x3F) + 1u;
        }
        // Must follow each chunk, or later kIndex chunks would fetch other colours than the
        // encoder meant.
        index[Qoi::hash(px)] = px;
        for (size_t i = 0; i < run; i++)
            out.insert(out.end(), {px[2], px[1], px[0], px[3]});
    }
    return out;
}

} // namespace vasset

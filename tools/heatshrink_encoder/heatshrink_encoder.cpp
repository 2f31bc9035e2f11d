/*
 * Compresses bytes by emitting, at each step, either a back reference or a one-byte literal. The
 * search runs over a copy of the input placed after a window of zeros, and MatchFinder is given a
 * position only once the encoder has moved past it. BitWriter collects the fields in output order.
 */
#include "tools/heatshrink_encoder/heatshrink_encoder.h"

#include "tools/heatshrink_encoder/bit_writer.h"
#include "tools/heatshrink_encoder/match_finder.h"

#include <algorithm>
#include <stdexcept>

namespace vantrel {

std::vector<uint8_t> heatshrink_encode(std::span<const uint8_t> input, int window_bits, int lookahead_bits) {
    if (window_bits < 4 || window_bits > 15 || lookahead_bits < 3 || lookahead_bits >= window_bits) {
        throw std::invalid_argument("heatshrink: window 4..15 bits, look-ahead 3..window-1 bits");
    }
    const size_t window = size_t{1} << window_bits;
    const size_t max_length = size_t{1} << lookahead_bits;
    // A reference pays off once it is shorter than the literals it replaces (9 bits each).
    const size_t reference_bits = 1 + static_cast<size_t>(window_bits + lookahead_bits);
    // With 8 window and 4 look-ahead bits a reference takes 13 bits, so min_length is 13 / 9 + 1 =
    // 2, which replaces 18 bits of literals.
    const size_t min_length = reference_bits / 9 + 1;

    // The decoder's window starts zero-filled: a window of zeros ahead of the data lets matches reach it.
    std::vector<uint8_t> data(window + input.size(), 0);
    std::copy(input.begin(), input.end(), data.begin() + static_cast<std::ptrdiff_t>(window));
    MatchFinder finder(data, window);
    for (size_t pos = 0; pos < window; ++pos) {
        finder.insert(pos);
    }

    BitWriter bits;
    size_t pos = window;
    while (pos < data.size()) {
        Match match = finder.find(pos, std::min(max_length, data.size() - pos));
        size_t step = 1;
        if (match.length >= min_length) {
            bits.put(0, 1);
            // Distance and length start at 1 and are stored less one, so a distance of 256 fits 8
            // bits as 255.
            bits.put(static_cast<uint32_t>(match.distance - 1), window_bits);
            bits.put(static_cast<uint32_t>(match.length - 1), lookahead_bits);
            step = match.length;
        } else {
            bits.put(1, 1);
            bits.put(data[pos], 8);
        }
        // Positions inside a match are inserted too, in increasing order, so that later matches
        // can start there.
        for (size_t end = pos + step; pos < end; ++pos) {
            finder.insert(pos);
        }
    }
    return std::move(bits).finish();
}

} // namespace vantrel

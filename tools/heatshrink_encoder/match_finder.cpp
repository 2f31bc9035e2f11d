#include "tools/heatshrink_encoder/match_finder.h"

#include <limits>
#include <stdexcept>

namespace vantrel {

MatchFinder::MatchFinder(std::span<const uint8_t> data, size_t window)
    : data_(data), window_(window), pair_head_(1u << 16, kNone), pair_prev_(window, kNone) {
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::invalid_argument("heatshrink: input too large");
    }
    byte_last_.fill(kNone);
}

void MatchFinder::insert(size_t pos) {
    byte_last_[data_[pos]] = static_cast<int32_t>(pos);
    if (pos + 1 < data_.size()) {
        size_t key = pair_key(pos);
        pair_prev_[pos & (window_ - 1)] = pair_head_[key];
        pair_head_[key] = static_cast<int32_t>(pos);
    }
}

size_t MatchFinder::extend(size_t candidate, size_t pos, size_t max_length) const {
    // The source may run into the bytes being matched: the decoder copies byte by byte.
    size_t length = 0;
    while (length < max_length && data_[candidate + length] == data_[pos + length]) {
        ++length;
    }
    return length;
}

Match MatchFinder::find(size_t pos, size_t max_length) const {
    Match best;
    auto in_window = [&](int32_t candidate) {
        return candidate != kNone && pos - static_cast<size_t>(candidate) <= window_;
    };
    if (max_length >= 2) {
        // A chain link is valid while its position is within the window: the slot it lives in is only
        // reused by a position one window later.
        int32_t candidate = pair_head_[pair_key(pos)];
        for (int tries = 0; tries < kMaxCandidates && in_window(candidate); ++tries) {
            size_t length = extend(static_cast<size_t>(candidate), pos, max_length);
            if (length > best.length) {
                best = {pos - static_cast<size_t>(candidate), length};
                if (length == max_length) {
                    break;
                }
            }
            candidate = pair_prev_[static_cast<size_t>(candidate) & (window_ - 1)];
        }
    }
    if (best.length == 0 && max_length >= 1 && in_window(byte_last_[data_[pos]])) {
        best = {pos - static_cast<size_t>(byte_last_[data_[pos]]), 1};
    }
    return best;
}

} // namespace vantrel

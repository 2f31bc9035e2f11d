#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

struct Match {
    size_t distance = 0; // 1..window
    size_t length = 0;   // 0: none
};

// Finds the longest earlier occurrence of the bytes at a position, no further back than the window.
// Positions must be inserted in increasing order; a search at pos sees every position below it that was
// inserted.
class MatchFinder {
  public:
    MatchFinder(std::span<const uint8_t> data, size_t window);

    void insert(size_t pos);
    Match find(size_t pos, size_t max_length) const;

  private:
    static constexpr int32_t kNone = -1;
    static constexpr int kMaxCandidates = 128; // bounds the work per position on repetitive data

    size_t extend(size_t candidate, size_t pos, size_t max_length) const;
    size_t pair_key(size_t pos) const { return (size_t{data_[pos]} << 8) | data_[pos + 1]; }

    std::span<const uint8_t> data_;
    size_t window_;
    std::vector<int32_t> pair_head_;     // latest position starting with each pair of bytes
    std::vector<int32_t> pair_prev_;     // per position modulo the window: the previous one with its pair
    std::array<int32_t, 256> byte_last_; // latest position of each byte value
};

} // namespace vantrel

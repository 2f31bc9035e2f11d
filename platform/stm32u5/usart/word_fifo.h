#pragma once
// A FIFO of at most `Depth` entries in place: the USART's status register asks its fill on every poll, so
// that must cost a compare, not a walk of a deque's blocks.

#include <array>
#include <cstddef>
#include <stdexcept>

namespace vstm32 {

template <typename T, size_t Depth> class WordFifo {
  public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T& front() const { return entries_[head_]; }
    // The caller checks for room first: the hardware drops what does not fit.
    void push_back(const T& entry) {
        if (count_ == Depth)
            throw std::logic_error("a word pushed into a full FIFO");
        entries_[(head_ + count_) % Depth] = entry;
        ++count_;
    }
    void pop_front() {
        head_ = (head_ + 1) % Depth;
        --count_;
    }
    void clear() { head_ = count_ = 0; }

  private:
    std::array<T, Depth> entries_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

} // namespace vstm32

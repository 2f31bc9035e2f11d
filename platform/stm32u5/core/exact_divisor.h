#pragma once
// Division by a divisor fixed at run time, by a multiplication and shifts instead of a divide instruction:
// the clock conversions divide on every bus read. The quotient is exact for every 64-bit dividend
// (Granlund and Montgomery's method for an unsigned divisor of full width).

#include <bit>
#include <cstdint>

namespace vstm32 {

class ExactDivisor {
  public:
    explicit ExactDivisor(uint64_t divisor) : divisor_(divisor) {
        // l = ceil(log2 d); m = floor(2^64 (2^l - d) / d) + 1 fits in 64 bits.
        unsigned l = divisor <= 1 ? 0 : 64 - static_cast<unsigned>(std::countl_zero(divisor - 1));
        unsigned __int128 two_l = static_cast<unsigned __int128>(1) << l;
        multiplier_ = static_cast<uint64_t>(((two_l - divisor) << 64) / divisor + 1);
        shift1_ = l < 1 ? l : 1;
        shift2_ = l > 1 ? l - 1 : 0;
    }
    uint64_t divisor() const { return divisor_; }
    uint64_t quotient(uint64_t n) const {
        uint64_t t = static_cast<uint64_t>((static_cast<unsigned __int128>(multiplier_) * n) >> 64);
        return (t + ((n - t) >> shift1_)) >> shift2_;
    }
    uint64_t remainder(uint64_t n) const { return n - quotient(n) * divisor_; }

  private:
    uint64_t divisor_;
    uint64_t multiplier_;
    unsigned shift1_;
    unsigned shift2_;
};

} // namespace vstm32

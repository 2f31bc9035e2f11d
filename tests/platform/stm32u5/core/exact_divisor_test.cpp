#include "platform/stm32u5/core/exact_divisor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace vstm32 {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The dividends where a multiply-and-shift quotient goes wrong first: either side of every multiple near
// zero, near the top of the range, and at the powers of two.
std::vector<uint64_t> dividends_around(uint64_t divisor) {
    std::vector<uint64_t> values{
        0, 1, kMax, kMax - 1, kMax / divisor * divisor, kMax / divisor * divisor - 1};
    for (uint64_t k = 1; k <= 5; ++k) {
        values.push_back(k * divisor);
        values.push_back(k * divisor - 1);
        values.push_back(k * divisor + 1);
    }
    for (unsigned bit = 0; bit < 64; ++bit) {
        uint64_t power = uint64_t{1} << bit;
        values.push_back(power);
        values.push_back(power - 1);
        values.push_back(power + 1);
    }
    return values;
}

TEST(ExactDivisorTest, MatchesTheDivideInstruction) {
    // The clock periods the board runs at (160, 16, 4 and 48 MHz, the 32.768 kHz crystal's is not whole),
    // read slots of four cycles, and the extremes.
    const uint64_t divisors[] = {1,     2,      3,        7,         6250,     62'500,       250'000,
                                 20833, 25'000, 1u << 20, 1'000'003, kMax / 3, kMax / 2 + 1, kMax - 1,
                                 kMax};
    for (uint64_t divisor : divisors) {
        ExactDivisor exact(divisor);
        for (uint64_t n : dividends_around(divisor)) {
            ASSERT_EQ(exact.quotient(n), n / divisor) << n << " / " << divisor;
            ASSERT_EQ(exact.remainder(n), n % divisor) << n << " % " << divisor;
        }
    }
}

TEST(ExactDivisorTest, MatchesOverAStretchOfTime) {
    // The picoseconds of a long run, step by step across many periods, as the cycle counter reads them.
    ExactDivisor period(6250);
    for (uint64_t picos = 3'600 * 1'000'000'000'000ull; picos < 3'600 * 1'000'000'000'000ull + 200'000;
         picos += 7)
        ASSERT_EQ(period.quotient(picos), picos / 6250) << picos;
}

} // namespace
} // namespace vstm32

// CRC-32 of buffers on the board: the standard check value, agreement with zlib, and chaining.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "lib/toolbox/crc32/crc32.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

// Compares crc32_calc_buffer with a known check value and with zlib over repeatable pseudo-random
// bytes. noise steps a 32-bit linear congruential generator from a fixed seed and keeps bits 16 to
// 23 of each state, so a failing size fails again on the next run. The chaining test passes one
// call's result in as the next call's starting value.
std::vector<uint8_t> noise(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

TEST(Crc32, CheckValueOfTheDigits) {
    // The length 9 leaves the terminating zero out of the sum.
    run([] { EXPECT_EQ(crc32_calc_buffer(0, "123456789", 9), 0xCBF43926u); });
}

TEST(Crc32, AgreesWithZlibOnEverySize) {
    std::vector<uint8_t> data = noise(1031);
    run([&] {
        for (size_t size :
             {size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{17}, size_t{512}, size_t{1031}}) {
            EXPECT_EQ(crc32_calc_buffer(0, data.data(), size),
                      ::crc32(0, data.data(), static_cast<uInt>(size)))
                << size << " bytes";
        }
    });
}

TEST(Crc32, ChainsOverPiecesAndAnEmptyPieceKeepsTheValue) {
    std::vector<uint8_t> data = noise(700);
    run([&] {
        uint32_t whole = crc32_calc_buffer(0, data.data(), data.size());
        // Splits at 0 and 700 make the first or the second piece empty.
        for (size_t split : {size_t{0}, size_t{1}, size_t{333}, size_t{699}, size_t{700}}) {
            uint32_t crc = crc32_calc_buffer(0, data.data(), split);
            crc = crc32_calc_buffer(crc, data.data() + split, data.size() - split);
            EXPECT_EQ(crc, whole) << "split at " << split;
        }
        // A starting value other than 0 shows that an empty piece returns what it was given, not a
        // fresh 0.
        EXPECT_EQ(crc32_calc_buffer(0xDEADBEEF, data.data(), 0), 0xDEADBEEFu);
    });
}

TEST(Crc32, NullBufferIsFatal) {
    expect_fatal([] { crc32_calc_buffer(0, nullptr, 4); });
}

} // namespace

// Hexadecimal digits to bytes, including where a string of digits stops.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "lib/toolbox/hex/hex.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

// Checks the conversion of hexadecimal text at three levels: one character to a nibble, two
// characters to a byte, and a string to a run of bytes. Outputs are filled with 0xEE beforehand,
// so the tests see both what was written and what was left alone. The null-pointer cases each
// expect a fatal stop.
TEST(Hex, NibblesOfEveryCharacter) {
    run([] {
        for (int c = 0; c < 256; ++c) {
            uint8_t nibble = 0xEE;
            bool ok = hex_char_to_hex_nibble(static_cast<char>(c), &nibble);
            int expected = (c >= '0' && c <= '9')   ? c - '0'
                           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                    : -1;
            EXPECT_EQ(ok, expected >= 0) << "character " << c;
            EXPECT_EQ(nibble, expected >= 0 ? expected : 0xEE) << "character " << c;
        }
        uint8_t value = 0;
        EXPECT_TRUE(hex_char_to_uint8('a', '5', &value));
        EXPECT_EQ(value, 0xA5);
        EXPECT_FALSE(hex_char_to_uint8('5', 'g', &value));
    });
}

TEST(Hex, StringsConvertPairByPair) {
    const struct {
        const char* input;
        bool result;
        // A pair that converted before a bad one stays written: "12zz34" returns false yet leaves
        // 0x12. True needs at least one pair and no bad pair.
        std::array<uint8_t, 4> bytes; // 0xEE where nothing is written
    } cases[] = {
        {"0aFF", true, {0x0A, 0xFF, 0xEE, 0xEE}},
        {"0g", false, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"", false, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"a", false, {0xEE, 0xEE, 0xEE, 0xEE}},      // a lone digit converts nothing
        {"12345", true, {0x12, 0x34, 0xEE, 0xEE}},   // the lone last digit is left
        {"12zz34", false, {0x12, 0xEE, 0xEE, 0xEE}}, // stops at the bad pair
        {"d41d8cd9", true, {0xD4, 0x1D, 0x8C, 0xD9}},
    };
    run([&] {
        for (const auto& c : cases) {
            std::array<uint8_t, 4> bytes;
            // Refilled for each case, so bytes from an earlier string cannot pass for output of
            // this one.
            bytes.fill(0xEE);
            EXPECT_EQ(hex_chars_to_uint8(c.input, bytes.data()), c.result) << "'" << c.input << "'";
            EXPECT_EQ(bytes, c.bytes) << "'" << c.input << "'";
        }
    });
}

TEST(Hex, NullArgumentsAreFatal) {
    expect_fatal([] { hex_char_to_hex_nibble('1', nullptr); });
    expect_fatal([] {
        // May stay uninitialised, since the null input has to stop the call.
        uint8_t value;
        hex_chars_to_uint8(nullptr, &value);
    });
}

} // namespace

// Strict unsigned parsing: bases and prefixes, signs, overflow at the 32-bit limit, and where parsing stops.

#include <gtest/gtest.h>

#include <cstring>

#include "lib/toolbox/strint/strint.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

// One call of the parser and its outcome. Rows that expect an error leave value and end_offset at
// zero, and the test does not compare them.
struct StrintCase {
    const char* input;
    uint8_t base;
    StrintParseError error;
    uint32_t value;    // on success
    size_t end_offset; // on success: characters consumed
};

// Base 0 takes the base from the prefix: 0x for 16, 0b for 2, a leading 0 for 8, otherwise 10.
// Parsing stops at the first character that is no digit in that base, so "0B12" gives 1 and stops
// at offset 3. A prefix with no digit after it counts as absent, not as zero, and a minus sign is
// an error even for zero.
const StrintCase CASES[] = {
    {" 42", 10, StrintParseNoError, 42, 3},
    {"\t\n\v\f\r 7", 0, StrintParseNoError, 7, 7},
    {"+42", 10, StrintParseNoError, 42, 3},
    {"4294967295", 10, StrintParseNoError, 4294967295u, 10},
    {"4294967296", 10, StrintParseOverflowError, 0, 0},
    {"99999999999999999999999", 10, StrintParseOverflowError, 0, 0},
    {"0xFFFFFFFF", 0, StrintParseNoError, 0xFFFFFFFFu, 10},
    {"0x100000000", 0, StrintParseOverflowError, 0, 0},
    {"-1", 10, StrintParseSignError, 0, 0},
    {"-0", 0, StrintParseSignError, 0, 0},
    {"+-1", 10, StrintParseSignError, 0, 0},
    {"++1", 10, StrintParseSignError, 0, 0},
    {"abc", 10, StrintParseAbsentError, 0, 0},
    {"", 10, StrintParseAbsentError, 0, 0},
    {"   ", 0, StrintParseAbsentError, 0, 0},
    {"0", 10, StrintParseNoError, 0, 1},
    {"0", 0, StrintParseNoError, 0, 1},
    {"0x1F", 0, StrintParseNoError, 31, 4},
    {"0X1f", 0, StrintParseNoError, 31, 4},
    {"0b101", 0, StrintParseNoError, 5, 5},
    {"0B12", 0, StrintParseNoError, 1, 3},
    {"017", 0, StrintParseNoError, 15, 3},
    {"08", 0, StrintParseNoError, 0, 1}, // "0" then a digit beyond octal
    {"0x", 0, StrintParseAbsentError, 0, 0},
    {"0x10", 10, StrintParseNoError, 10, 4}, // the prefix is skipped whatever the base
    {"010", 10, StrintParseNoError, 10, 3},
    {"zz", 36, StrintParseNoError, 35 * 36 + 35, 2},
    {"1234:fonts/a.font", 10, StrintParseNoError, 1234, 4},
    {"12ab", 10, StrintParseNoError, 12, 2},
    {"ff", 16, StrintParseNoError, 255, 2},
};

TEST(Strint, ParsesAsTheTableSays) {
    run([] {
        for (const StrintCase& c : CASES) {
            // No row expects this pattern, so a failing parse that writes to the result is
            // noticed.
            uint32_t value = 0xA5A5A5A5;
            char* end = nullptr;
            StrintParseError error = strint_to_uint32(c.input, &end, &value, c.base);
            EXPECT_EQ(error, c.error) << "'" << c.input << "' base " << int(c.base);
            // Both must be success before value and end are compared. In every other case the
            // result has to be untouched.
            if (c.error == StrintParseNoError && error == StrintParseNoError) {
                EXPECT_EQ(value, c.value) << "'" << c.input << "'";
                // The end pointer points into the input itself, so the offset counts leading
                // blanks, sign and prefix as well: " 42" ends at 3.
                EXPECT_EQ(end, c.input + c.end_offset) << "'" << c.input << "'";
            } else {
                EXPECT_EQ(value, 0xA5A5A5A5u) << "'" << c.input << "': untouched on failure";
            }
        }
    });
}

// Covers a call that just validates the text and one that wants the value without the end.
TEST(Strint, EndAndOutMayBeOmitted) {
    run([] {
        EXPECT_EQ(strint_to_uint32("12", nullptr, nullptr, 10), StrintParseNoError);
        uint32_t value = 0;
        EXPECT_EQ(strint_to_uint32("12", nullptr, &value, 10), StrintParseNoError);
        EXPECT_EQ(value, 12u);
    });
}

// Bases 1 and 37 lie just outside the range, since ten digits and 26 letters give at most 36. Each
// call has its own expect_fatal because a fatal stop ends the body it happens in.
TEST(Strint, NullTextOrImpossibleBaseIsFatal) {
    expect_fatal([] { strint_to_uint32(nullptr, nullptr, nullptr, 10); });
    expect_fatal([] { strint_to_uint32("1", nullptr, nullptr, 1); });
    expect_fatal([] { strint_to_uint32("1", nullptr, nullptr, 37); });
}

} // namespace

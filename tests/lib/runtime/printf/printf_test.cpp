// The system's formatter against the host C library, conversion by conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "lib/runtime/printf/printf.h"

namespace {

// What one formatter call gave back: its return value, which is the full length or a negative
// error, and the text it left in the buffer. Both formatters are reduced to this pair so they can
// be compared field by field.
struct Formatted {
    int result;
    std::string text;
};

// The buffer is prefilled with 0x7f and is one byte longer than the size passed on. If the
// formatter stored no terminator, the filler would show up in the text and break the comparison,
// while the string's own terminator still ends the read. A size of 0 passes a null pointer, so
// only the result is meaningful then.
template <typename... Args> Formatted format_system(size_t size, const char* format, Args... args) {
    std::string buffer(size + 1, '\x7f');
    int result = mavo_snprintf(size ? buffer.data() : nullptr, size, format, args...);
    return {result, size ? std::string(buffer.c_str()) : std::string()};
}

// Mirrors format_system for the host library, so any difference comes from the formatter. The
// warnings are silenced because the format arrives as a parameter and the small sizes truncate on
// purpose.
template <typename... Args> Formatted format_host(size_t size, const char* format, Args... args) {
    std::string buffer(size + 1, '\x7f');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-truncation"
    int result = std::snprintf(size ? buffer.data() : nullptr, size, format, args...);
#pragma GCC diagnostic pop
    return {result, size ? std::string(buffer.c_str()) : std::string()};
}

// Formats with both into a buffer of size bytes and expects the same text and result.
template <typename... Args> void expect_as_host(const char* format, Args... args) {
    // 5 leaves room for four characters and the terminator, 1 for the terminator alone, and 0
    // writes nothing. The result must be the untruncated length at every size.
    for (size_t size : {size_t{256}, size_t{5}, size_t{1}, size_t{0}}) {
        Formatted system = format_system(size, format, args...);
        Formatted host = format_host(size, format, args...);
        EXPECT_EQ(system.text, host.text) << "format \"" << format << "\", buffer of " << size;
        EXPECT_EQ(system.result, host.result) << "format \"" << format << "\", buffer of " << size;
    }
}

TEST(Printf, SignedIntegers) {
    // The minimum int has no positive counterpart in int, so its digits cannot come from simply
    // negating it as an int.
    expect_as_host("%d|%i|%d|%d", 0, 42, -42, std::numeric_limits<int>::min());
    // The length modifier narrows the promoted argument: 300 becomes 44, -129 becomes 127, 70000
    // becomes 4464 and -32769 becomes 32767.
    expect_as_host("%hhd %hhd %hd %hd", 300, -129, 70000, -32769);
    expect_as_host("%ld %lld %lld", -1234567890123L, std::numeric_limits<long long>::max(),
                   std::numeric_limits<long long>::min());
    expect_as_host("%zd %jd %td", static_cast<ptrdiff_t>(-5), static_cast<intmax_t>(-6),
                   static_cast<ptrdiff_t>(7));
    // When both sign flags are given, plus wins over space, so the last one prints +5.
    expect_as_host("[%+d] [%+d] [% d] [% d] [%+ d]", 5, -5, 5, -5, 5);
    // Zero padding goes between sign and digits, as in -0042, and left alignment cancels it.
    expect_as_host("[%5d] [%-5d] [%05d] [%-05d] [%+05d] [%05d]", 42, 42, 42, 42, 42, -42);
    // A precision sets the minimum number of digits and switches the zero flag off: %08.3d of 7 is
    // five spaces and 007. Precision 0 prints nothing for the value 0 but still prints 1.
    expect_as_host("[%.3d] [%.0d] [%.0d] [%8.3d] [%08.3d] [%-8.3d]", 7, 0, 1, -7, 7, 7);
    // A negative width argument means left alignment in that width, and a negative precision
    // counts as none given.
    expect_as_host("[%*d] [%-*d] [%*d] [%.*d] [%.*d]", 6, 1, 6, 2, -6, 3, 4, 4, -1, 5);
}

TEST(Printf, UnsignedIntegers) {
    expect_as_host("%u %u %lu %llu", 0u, 4294967295u, 18446744073709551615UL, 12345678901234ULL);
    expect_as_host("%hhu %hu %zu %ju", 257u, 65537u, size_t{4096}, static_cast<uintmax_t>(99));
    expect_as_host("%x %X %x %llx %hhx", 0xdeadbeefu, 0xdeadbeefu, 0u, 0x0123456789abcdefULL, 0x1ffu);
    // The prefix counts towards the width but not the precision: %#08x of 255 gives 0x0000ff and
    // %#.4x gives 0x00ff. Zero gets no prefix.
    expect_as_host("[%#x] [%#X] [%#x] [%#08x] [%#-8x] [%#.4x]", 255u, 255u, 0u, 255u, 255u, 255u);
    // The octal alternate form only ensures a leading zero: 8 gives 010, 0 stays a single 0 even
    // at precision 0, and 00010 gains nothing.
    expect_as_host("%o %o [%#o] [%#o] [%#.0o] [%#.5o] [%#5o]", 8u, 0u, 8u, 0u, 0u, 8u, 8u);
    expect_as_host("[%+u] [% u] [%08.3u] [%.0u]", 3u, 3u, 3u, 0u);
}

TEST(Printf, CharactersStringsPointers) {
    expect_as_host("[%c] [%3c] [%-3c] %c", 'a', 'b', 'c', 0xE9);
    // Precision cuts the text before width pads it, so %8.3s gives five spaces and "tex".
    expect_as_host("[%s] [%8s] [%-8s] [%.2s] [%8.3s] [%s]", "text", "text", "text", "text", "text", "");
    expect_as_host("[%*s] [%-*s] [%.*s]", 6, "ab", 6, "ab", 1, "ab");
    expect_as_host("100%%");
    int object = 0;
    expect_as_host("%p [%20p] [%-20p]", static_cast<void*>(&object), static_cast<void*>(&object),
                   static_cast<void*>(&object));
    // C does not fix the text for a null %p and leaves a null %s undefined, so the host library's
    // output is the reference here.
    expect_as_host("%p", static_cast<void*>(nullptr));
    expect_as_host("%s", static_cast<const char*>(nullptr));
}

TEST(Printf, StringPrecisionReadsNoFurther) {
    // There is no terminator, so a formatter that measured the string before applying the
    // precision would read past the array.
    const char unterminated[3] = {'a', 'b', 'c'};
    Formatted system = format_system(16, "%.3s|", unterminated);
    EXPECT_EQ(system.text, "abc|");
}

TEST(Printf, FixedPoint) {
    expect_as_host("%f %f %f %f", 0.0, -0.0, 1.0, -1.5);
    // Rounding works on the stored binary value: 2.675 lies slightly below its decimal spelling
    // and gives 2.67. Exact ties go to the even digit, so 0.125 gives 0.12 and 0.375 gives 0.38.
    expect_as_host("%.2f %.2f %.2f %.2f %.2f", 3.14159, 2.675, 0.125, 0.375, 1.005);
    // A negative value that rounds to zero keeps its sign, as in -0.00. The last three are ties to
    // even: 0, 2 and 2.
    expect_as_host("%.2f %.2f %.2f %.1f %.0f %.0f %.0f", 99.995, 99.994999, -0.004, 0.05, 0.5, 1.5, 2.5);
    expect_as_host("%.0f %#.0f %.3f %.10f", 12345.678, 3.0, 1e-5, 1.0 / 3.0);
    expect_as_host("[%8.2f] [%-8.2f] [%08.2f] [%+.2f] [% .2f] [%+08.2f]", 3.14159, 3.14159, -3.14159, 3.14159,
                   3.14159, 3.14159);
    // 1e300 has 301 digits before the point, far beyond a 64-bit integer, and overruns even the
    // 256-byte buffer.
    expect_as_host("%f %.2f %f", 1e15, 123456789012345678.0, 1e300);
    expect_as_host("%.2f%%", 12.3456);
    // Infinity ignores the zero flag and is padded with spaces.
    expect_as_host("%f %F %f %F [%8f] [%-8f] [%08f]", INFINITY, -INFINITY, NAN, NAN, INFINITY, -INFINITY,
                   INFINITY);
    expect_as_host("%.*f", 3, 2.0005);
}

TEST(Printf, Exponential) {
    expect_as_host("%e %E %e %e", 0.0, 12345.6789, -0.000123456, 1e300);
    expect_as_host("%.0e %#.0e %.2e %.3e %.10e", 5e-324, 1.5, 9.995, 1e-300, 1.0 / 7.0);
    // Rounding can carry into the exponent: 9.96 with one decimal becomes +1.0e+01.
    expect_as_host("[%12.3e] [%-12.3e] [%012.3e] [%+.1e]", 31415.9, 31415.9, -31415.9, 9.96);
    expect_as_host("%e %e %e %.3e %g", 1e100, 999999.5, 1.234e-30, 2.2250738585072014e-308, 5e-324);
}

TEST(Printf, General) {
    expect_as_host("%g %g %g %g %g %g", 0.0, 1.0, 100000.0, 1000000.0, 0.0001, 0.00001);
    expect_as_host("%g %G %g %g %g", 123456789.0, 1.5e-10, 0.1, 2.5, -3.75);
    // The style is chosen from the exponent after rounding: 999999.5 rounds to 1e+06 at six
    // digits. Precision 0 counts as 1, so 12.0 prints as 1e+01.
    expect_as_host("%.3g %.10g %.0g %.1g %g", 3.14159, 1.0 / 3.0, 12.0, 0.96, 999999.5);
    // The alternate form keeps trailing zeros and the point: 1.00000, 12.0 and 123456. with its
    // bare point.
    expect_as_host("%#g %#.3g %#g %#.1g", 1.0, 12.0, 123456.0, 1e10);
    expect_as_host("[%10.4g] [%-10.4g] [%010.4g] [%+g]", 3.14159, 3.14159, -3.14159, 1e-5);
}

// A spread of values over many magnitudes, so digit generation and rounding are not only right for the few
// hand-picked numbers above.
TEST(Printf, FloatsAcrossMagnitudes) {
    // The fixed start value makes every run test the same numbers, so a failure can be repeated.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 2000; i++) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly, which gives a mantissa from 0 up to but not
        // including 1.
        double mantissa = static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
        int exponent = static_cast<int>((state >> 3) % 80) - 40;
        double value = std::ldexp(mantissa, exponent) * ((state & 1) ? -1 : 1);
        expect_as_host("%.2f|%f|%.15f|%e|%.12e|%g|%.17g", value, value, value, value, value, value, value);
        // Exponents run from -1070 to 1019, which reaches the subnormals but never infinity, as
        // the mantissa stays below 1.
        double extreme = std::ldexp(mantissa, static_cast<int>((state >> 17) % 2090) - 1070);
        expect_as_host("%e|%.16e|%g|%.17g", extreme, extreme, extreme, extreme);
        // Stops at the first bad pair and prints it, instead of reporting thousands of follow-up
        // mismatches.
        if (HasFailure()) {
            FAIL() << "value " << value << ", extreme " << extreme;
        }
    }
}

TEST(Printf, ResultCountsTheWholeText) {
    char buffer[4];
    // Four bytes hold three characters and the terminator, yet the result is the 8 the full text
    // needs.
    EXPECT_EQ(mavo_snprintf(buffer, sizeof(buffer), "%s", "abcdefgh"), 8);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(mavo_snprintf(nullptr, 0, "%d", 123456), 6);
}

TEST(Printf, UnknownConversionIsAnError) {
    char buffer[16];
    // An unknown letter after plain text, a percent sign with nothing after it, and a valid length
    // modifier before an unknown letter.
    for (std::string format : {"ab%y", "trailing %", "%ly"}) {
        EXPECT_LT(mavo_snprintf(buffer, sizeof(buffer), format.c_str(), 0), 0) << format;
    }
}

} // namespace

// Floating-point conversions with exact decimal digits: the integer part is converted exactly (a small big
// number above 2^64), the fraction is kept as a binary fraction wide enough for every double and multiplied
// out digit by digit, so "%.2f" rounds the value that is really stored, ties to even, as the C library does.
// A precision above PRINTF_FRACTION_DIGITS is taken as that many digits, which keeps the work buffer small.

#include <stdint.h>
#include <string.h>

#include "lib/runtime/printf/printf_output.h"

#define PRINTF_INTEGER_DIGITS 310 // 2^1024 has 309 decimal digits
#define PRINTF_FRACTION_DIGITS 40
#define PRINTF_DIGIT_BUFFER (PRINTF_INTEGER_DIGITS + PRINTF_FRACTION_DIGITS + 8)

#define PRINTF_FRACTION_WORDS 36 // 1152 bits: every fraction bit of a double, down to 2^-1074

// Decimal digits of a finite non-negative value, read most significant first: first the integer part's digits
// (held at the front of the caller's buffer), then the fraction's.
typedef struct {
    const char* integer;
    size_t integer_length;
    size_t integer_read;
    uint32_t fraction[PRINTF_FRACTION_WORDS]; // little-endian; the fraction is this number / 2^1152
    size_t fraction_lowest;                   // words below stay zero when multiplying by ten
} FloatDigits;

static size_t float_integer_digits_small(char* buffer, uint64_t value) {
    char reversed[20];
    size_t count = 0;
    while (value != 0) {
        reversed[count++] = (char)('0' + value % 10u);
        value /= 10u;
    }
    for (size_t i = 0; i < count; i++) {
        buffer[i] = reversed[count - 1 - i];
    }
    return count;
}

// mantissa * 2^shift for values of 2^64 and more, by repeated division of a little-endian big number.
static size_t float_integer_digits_large(char* buffer, uint64_t mantissa, int32_t shift) {
    uint32_t words[34] = {0};
    size_t first = (size_t)shift / 32;
    uint32_t offset = (uint32_t)shift % 32;
    words[first] = (uint32_t)(mantissa << offset);
    words[first + 1] = (uint32_t)(mantissa >> (32 - offset));
    if (offset != 0) {
        words[first + 2] = (uint32_t)(mantissa >> (64 - offset));
    }
    size_t word_count = first + 3;
    char* end = buffer + PRINTF_INTEGER_DIGITS;
    char* cursor = end;
    while (word_count > 0) {
        uint64_t remainder = 0;
        for (size_t i = word_count; i-- > 0;) {
            uint64_t current = (remainder << 32) | words[i];
            words[i] = (uint32_t)(current / 1000000000u);
            remainder = current % 1000000000u;
        }
        while (word_count > 0 && words[word_count - 1] == 0) {
            word_count--;
        }
        for (int i = 0; i < 9 && (word_count > 0 || remainder != 0); i++) {
            *--cursor = (char)('0' + remainder % 10u);
            remainder /= 10u;
        }
    }
    size_t count = (size_t)(end - cursor);
    memmove(buffer, cursor, count);
    return count;
}

// Splits value = mantissa * 2^exponent into integer digits (written to buffer) and the binary fraction.
static void float_digits_init(FloatDigits* digits, char* buffer, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    int32_t biased = (int32_t)((bits >> 52) & 0x7FFu);
    uint64_t mantissa = bits & ((UINT64_C(1) << 52) - 1u);
    int32_t exponent = -1074;
    if (biased != 0) {
        mantissa |= UINT64_C(1) << 52;
        exponent = biased - 1075;
    }
    memset(digits, 0, sizeof(*digits));
    digits->integer = buffer;
    if (exponent >= 0) {
        digits->integer_length = exponent <= 11 ? float_integer_digits_small(buffer, mantissa << exponent)
                                                : float_integer_digits_large(buffer, mantissa, exponent);
        digits->fraction_lowest = PRINTF_FRACTION_WORDS;
        return;
    }
    int32_t shift = -exponent; // value = mantissa / 2^shift
    uint64_t integer = shift >= 64 ? 0 : mantissa >> shift;
    uint64_t fraction = shift >= 64 ? mantissa : mantissa & ((UINT64_C(1) << shift) - 1u);
    digits->integer_length = float_integer_digits_small(buffer, integer);
    size_t position = (size_t)(PRINTF_FRACTION_WORDS * 32 - shift); // where the fraction's lowest bit lands
    size_t first = position / 32;
    uint32_t offset = (uint32_t)(position % 32);
    uint32_t words[3] = {(uint32_t)(fraction << offset), (uint32_t)(fraction >> (32 - offset)),
                         offset != 0 ? (uint32_t)(fraction >> (64 - offset)) : 0u};
    for (size_t i = 0; i < 3 && first + i < PRINTF_FRACTION_WORDS; i++) {
        digits->fraction[first + i] = words[i];
    }
    digits->fraction_lowest = first;
}

static char float_digits_next(FloatDigits* digits) {
    if (digits->integer_read < digits->integer_length) {
        return digits->integer[digits->integer_read++];
    }
    uint32_t carry = 0;
    for (size_t i = digits->fraction_lowest; i < PRINTF_FRACTION_WORDS; i++) {
        uint64_t product = (uint64_t)digits->fraction[i] * 10u + carry;
        digits->fraction[i] = (uint32_t)product;
        carry = (uint32_t)(product >> 32);
    }
    return (char)('0' + carry);
}

static bool float_digits_rest_nonzero(const FloatDigits* digits) {
    for (size_t i = digits->integer_read; i < digits->integer_length; i++) {
        if (digits->integer[i] != '0') {
            return true;
        }
    }
    for (size_t i = digits->fraction_lowest; i < PRINTF_FRACTION_WORDS; i++) {
        if (digits->fraction[i] != 0) {
            return true;
        }
    }
    return false;
}

// Rounds the digits in buffer[0, count) by what the stream holds next, ties to even; true on a carry out of
// the first digit (the digits are then all zeros and a leading 1 is implied).
static bool float_round(char* buffer, size_t count, FloatDigits* digits) {
    char next = float_digits_next(digits);
    bool up = next > '5' || (next == '5' && float_digits_rest_nonzero(digits));
    if (next == '5' && !up) {
        up = count > 0 && ((buffer[count - 1] - '0') & 1) != 0;
    }
    if (!up) {
        return false;
    }
    for (size_t i = count; i-- > 0;) {
        if (buffer[i] != '9') {
            buffer[i]++;
            return false;
        }
        buffer[i] = '0';
    }
    return true;
}

// Integer digits and precision fraction digits of value: "integer.fraction" in buffer, without the point
// when precision is 0 and no alternate form; returns the length.
static size_t float_fixed(char* buffer, double value, int32_t precision, bool alternate) {
    FloatDigits digits;
    float_digits_init(&digits, buffer + 1, value); // buffer[0] is room for a carry digit
    size_t integer_length = digits.integer_length;
    digits.integer_read = integer_length;
    if (integer_length == 0) {
        buffer[1] = '0';
        integer_length = 1;
    }
    char* fraction = buffer + 1 + integer_length;
    for (int32_t i = 0; i < precision; i++) {
        fraction[i] = float_digits_next(&digits);
    }
    size_t length = integer_length + (size_t)precision;
    char* start = buffer + 1;
    if (float_round(start, length, &digits)) {
        start = buffer;
        start[0] = '1';
        integer_length++;
        length++;
    }
    memmove(buffer, start, length);
    if (precision > 0 || alternate) {
        memmove(buffer + integer_length + 1, buffer + integer_length, length - integer_length);
        buffer[integer_length] = '.';
        length++;
    }
    return length;
}

// significant rounded significant digits of value into buffer; returns the decimal exponent of the first.
static int32_t float_significant(char* buffer, double value, int32_t significant) {
    if (value == 0) {
        memset(buffer, '0', (size_t)significant);
        return 0;
    }
    FloatDigits digits;
    float_digits_init(&digits, buffer, value);
    int32_t exponent = (int32_t)digits.integer_length - 1;
    char first = float_digits_next(&digits);
    while (first == '0') {
        exponent--;
        first = float_digits_next(&digits);
    }
    buffer[0] = first;
    // Digits are written behind the read position of the integer part, so reading and writing share buffer.
    for (int32_t i = 1; i < significant; i++) {
        buffer[i] = float_digits_next(&digits);
    }
    if (float_round(buffer, (size_t)significant, &digits)) {
        buffer[0] = '1';
        exponent++;
    }
    return exponent;
}

static size_t float_append_exponent(char* buffer, size_t length, char letter, int32_t exponent) {
    buffer[length++] = letter;
    buffer[length++] = exponent < 0 ? '-' : '+';
    uint32_t magnitude = (uint32_t)(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100) {
        buffer[length++] = (char)('0' + magnitude / 100);
    }
    buffer[length++] = (char)('0' + magnitude / 10 % 10);
    buffer[length++] = (char)('0' + magnitude % 10);
    return length;
}

// d.ddd from significant digits at buffer[0, count), in place.
static size_t float_insert_point(char* buffer, size_t count, bool point) {
    if (!point) {
        return count;
    }
    memmove(buffer + 2, buffer + 1, count - 1);
    buffer[1] = '.';
    return count + 1;
}

static size_t float_exponential(char* buffer, double value, int32_t precision, bool alternate, char letter) {
    int32_t significant = precision + 1;
    int32_t exponent = float_significant(buffer, value, significant);
    size_t length = float_insert_point(buffer, (size_t)significant, precision > 0 || alternate);
    return float_append_exponent(buffer, length, letter, exponent);
}

static size_t float_general(char* buffer, double value, int32_t precision, bool alternate, char letter) {
    int32_t significant = precision == 0 ? 1 : precision;
    int32_t exponent = float_significant(buffer, value, significant);
    size_t length;
    size_t point;
    if (exponent >= -4 && exponent < significant) {
        // Fixed notation with the same significant digits.
        if (exponent >= 0) {
            point = (size_t)exponent + 1;
            length = (size_t)significant;
        } else {
            size_t leading = (size_t)(-exponent);
            memmove(buffer + leading, buffer, (size_t)significant);
            memset(buffer, '0', leading);
            point = 1;
            length = (size_t)significant + leading;
        }
        memmove(buffer + point + 1, buffer + point, length - point);
        buffer[point] = '.';
        length++;
    } else {
        point = 1;
        length = float_insert_point(buffer, (size_t)significant, true);
    }
    if (!alternate) {
        while (length > point + 1 && buffer[length - 1] == '0') {
            length--;
        }
        if (length == point + 1) {
            length--; // no fraction left: no point either
        }
    }
    if (!(exponent >= -4 && exponent < significant)) {
        length = float_append_exponent(buffer, length, letter, exponent);
    }
    return length;
}

void printf_format_float(PrintfOutput* out, const PrintfSpec* spec, char conversion, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    bool negative = (bits >> 63) != 0;
    double magnitude = negative ? -value : value;
    bool upper = conversion == 'F' || conversion == 'E' || conversion == 'G';
    char prefix = negative ? '-' : spec->plus ? '+' : spec->space ? ' ' : '\0';
    size_t prefix_length = prefix != '\0' ? 1 : 0;

    if (magnitude != magnitude || magnitude > 1.7976931348623157e308) {
        const char* text = magnitude != magnitude ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        printf_output_field(out, spec, &prefix, prefix_length, 0, text, 3, false);
        return;
    }
    char buffer[PRINTF_DIGIT_BUFFER];
    int32_t precision = spec->precision < 0 ? 6 : spec->precision;
    if (precision > PRINTF_FRACTION_DIGITS) {
        precision = PRINTF_FRACTION_DIGITS;
    }
    size_t length;
    if (conversion == 'f' || conversion == 'F') {
        length = float_fixed(buffer, magnitude, precision, spec->alternate);
    } else if (conversion == 'e' || conversion == 'E') {
        length = float_exponential(buffer, magnitude, precision, spec->alternate, upper ? 'E' : 'e');
    } else {
        length = float_general(buffer, magnitude, precision, spec->alternate, upper ? 'E' : 'e');
    }
    printf_output_field(out, spec, &prefix, prefix_length, 0, buffer, length, spec->zero && !spec->left);
}

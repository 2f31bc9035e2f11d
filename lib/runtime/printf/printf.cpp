/*
 * Formats text in a single pass over the format string. mavo_vsnprintf copies plain characters and
 * hands each '%' to printf_format_conversion, which parses the specification, fetches the argument
 * and picks an integer, string or float formatter. Those prepare a prefix and a body and leave the
 * padding to printf_output_field. Formatted characters all end in printf_output_char, which counts
 * even those that do not fit, so the final count gives the return value.
 */
#include "lib/runtime/printf/printf.h"

#include <limits.h>
#include <stdint.h>

#include "lib/runtime/printf/printf_output.h"

// Keeps one byte for the terminator: with size 4, only indexes 0 to 2 are written. Adding 1 to
// length, rather than subtracting it from size, keeps size 0 from wrapping, so nothing is stored
// then.
void printf_output_char(PrintfOutput* out, char c) {
    if (out->length + 1 < out->size) {
        out->buffer[out->length] = c;
    }
    out->length++;
}

void printf_output_repeat(PrintfOutput* out, char c, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        printf_output_char(out, c);
    }
}

void printf_output_text(PrintfOutput* out, const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        printf_output_char(out, text[i]);
    }
}

// Zero fill goes between prefix and body so that a sign stays in front: -42 with width 8 has
// padding 8 - 3 = 5 and becomes "-0000042". The zeros argument is separate from that fill and is
// written whatever the width.
void printf_output_field(PrintfOutput* out, const PrintfSpec* spec, const char* prefix, size_t prefix_length,
                         size_t zeros, const char* body, size_t body_length, bool zero_fill) {
    // Signed 64-bit arithmetic lets content wider than the field come out negative and be clamped,
    // instead of wrapping to a huge count.
    int64_t padding = (int64_t)spec->width - (int64_t)(prefix_length + zeros + body_length);
    if (padding < 0) {
        padding = 0;
    }
    if (!spec->left && !zero_fill) {
        printf_output_repeat(out, ' ', (int32_t)padding);
    }
    printf_output_text(out, prefix, prefix_length);
    if (!spec->left && zero_fill) {
        printf_output_repeat(out, '0', (int32_t)padding);
    }
    printf_output_repeat(out, '0', (int32_t)zeros);
    printf_output_text(out, body, body_length);
    if (spec->left) {
        printf_output_repeat(out, ' ', (int32_t)padding);
    }
}

// Selects the type an argument is read as; PrintfLengthInt stands for no modifier.
typedef enum {
    PrintfLengthInt,
    PrintfLengthChar,
    PrintfLengthShort,
    PrintfLengthLong,
    PrintfLengthLongLong,
    PrintfLengthSize,
    PrintfLengthMax,
    PrintfLengthPtrdiff,
} PrintfLength;

// Takes a pointer to the list so that the caller's position advances. char and short arrive
// promoted to int, so they are read as int and narrowed afterwards: 300 with hh gives 44. A wrong
// type here would also misplace the arguments that follow.
static intmax_t printf_signed_argument(va_list* args, PrintfLength length) {
    switch (length) {
    case PrintfLengthChar:
        return (signed char)va_arg(*args, int);
    case PrintfLengthShort:
        return (short)va_arg(*args, int);
    case PrintfLengthLong:
        return va_arg(*args, long);
    case PrintfLengthLongLong:
        return va_arg(*args, long long);
    case PrintfLengthSize:
    case PrintfLengthPtrdiff:
        return va_arg(*args, ptrdiff_t);
    case PrintfLengthMax:
        return va_arg(*args, intmax_t);
    case PrintfLengthInt:
        break;
    }
    return va_arg(*args, int);
}

// Narrowing drops the bits that promotion added: -1 passed for an hh conversion prints as 255.
static uintmax_t printf_unsigned_argument(va_list* args, PrintfLength length) {
    switch (length) {
    case PrintfLengthChar:
        return (unsigned char)va_arg(*args, unsigned int);
    case PrintfLengthShort:
        return (unsigned short)va_arg(*args, unsigned int);
    case PrintfLengthLong:
        return va_arg(*args, unsigned long);
    case PrintfLengthLongLong:
        return va_arg(*args, unsigned long long);
    case PrintfLengthSize:
    case PrintfLengthPtrdiff:
        return va_arg(*args, size_t);
    case PrintfLengthMax:
        return va_arg(*args, uintmax_t);
    case PrintfLengthInt:
        break;
    }
    return va_arg(*args, unsigned int);
}

// Digits of value in base, least significant last; returns their count (none for 0 with precision 0).
static size_t printf_integer_digits(char* digits, size_t capacity, uintmax_t value, uint32_t base,
                                    bool upper) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t count = 0;
    // Octal needs the most room: a 64-bit value has at most 22 octal digits.
    char reversed[24];
    while (value != 0) {
        reversed[count++] = alphabet[value % base];
        value /= base;
    }
    // Division yields the last digit first, so the order is turned round here: 26 in base 16 gives
    // 'a', then '1', and ends as "1a".
    for (size_t i = 0; i < count && i < capacity; i++) {
        digits[i] = reversed[count - 1 - i];
    }
    return count;
}

static void printf_format_integer(PrintfOutput* out, const PrintfSpec* spec, char conversion, bool negative,
                                  uintmax_t magnitude) {
    uint32_t base = 10;
    if (conversion == 'x' || conversion == 'X' || conversion == 'p') {
        base = 16;
    } else if (conversion == 'o') {
        base = 8;
    }
    char digits[24];
    size_t digit_count = printf_integer_digits(digits, sizeof(digits), magnitude, base, conversion == 'X');
    // Precision is the minimum number of digits; without one a zero still shows as "0".
    size_t minimum = spec->precision < 0 ? 1 : (size_t)spec->precision;

    // Two characters are enough, since a sign occurs only with d and i, and 0x only with x, X and
    // p.
    char prefix[2];
    size_t prefix_length = 0;
    bool is_signed = conversion == 'd' || conversion == 'i';
    if (negative) {
        prefix[prefix_length++] = '-';
    } else if (is_signed && spec->plus) {
        prefix[prefix_length++] = '+';
    } else if (is_signed && spec->space) {
        prefix[prefix_length++] = ' ';
    }
    // The alternate form leaves a zero without 0x, while p takes it regardless of flags.
    if ((spec->alternate && magnitude != 0 && (conversion == 'x' || conversion == 'X')) ||
        conversion == 'p') {
        prefix[prefix_length++] = '0';
        prefix[prefix_length++] = conversion == 'X' ? 'X' : 'x';
    }
    // 8 has the digits "10", so minimum becomes 3 and the result is "010". A zero without
    // precision has no digits and minimum 1, so it is skipped here and prints a single "0".
    if (spec->alternate && conversion == 'o' && minimum <= digit_count) {
        // An octal alternate form always starts with a 0.
        minimum = digit_count + 1;
    }
    // For 42 with precision 5 this is 5 - 2 = 3, giving "00042". Zero has no digits of its own, so
    // its "0" comes from here too.
    size_t zeros = minimum > digit_count ? minimum - digit_count : 0;
    // A given precision switches the 0 flag off: "%08.3d" of 5 is five blanks and "005".
    bool zero_fill = spec->zero && !spec->left && spec->precision < 0;
    printf_output_field(out, spec, prefix, prefix_length, zeros, digits, digit_count, zero_fill);
}

// Precision caps the length, also for the NULL replacement: "%.3s" prints "hel" for "hello" and
// "(nu" for NULL.
static void printf_format_string(PrintfOutput* out, const PrintfSpec* spec, const char* text) {
    if (text == NULL) {
        text = "(null)";
    }
    size_t length = 0;
    while (text[length] != '\0' && (spec->precision < 0 || length < (size_t)spec->precision)) {
        length++;
    }
    printf_output_field(out, spec, NULL, 0, 0, text, length, false);
}

// Returns 0 when there are no digits. Digits that could overflow are consumed but not added, so
// the cursor still ends behind the number.
static int32_t printf_parse_number(const char** cursor) {
    int32_t value = 0;
    while (**cursor >= '0' && **cursor <= '9') {
        if (value < INT32_MAX / 10) {
            value = value * 10 + (**cursor - '0');
        }
        (*cursor)++;
    }
    return value;
}

// Double letters are tested before single ones; otherwise the second h of "hh" would be taken for
// the conversion character.
static PrintfLength printf_parse_length(const char** cursor) {
    const char* c = *cursor;
    PrintfLength length = PrintfLengthInt;
    if (c[0] == 'h' && c[1] == 'h') {
        length = PrintfLengthChar;
        c += 2;
    } else if (c[0] == 'h') {
        length = PrintfLengthShort;
        c++;
    } else if (c[0] == 'l' && c[1] == 'l') {
        length = PrintfLengthLongLong;
        c += 2;
    } else if (c[0] == 'l') {
        length = PrintfLengthLong;
        c++;
    } else if (c[0] == 'z') {
        length = PrintfLengthSize;
        c++;
    } else if (c[0] == 'j') {
        length = PrintfLengthMax;
        c++;
    } else if (c[0] == 't') {
        length = PrintfLengthPtrdiff;
        c++;
    }
    *cursor = c;
    return length;
}

// One conversion after its '%'; false for an unknown one.
static bool printf_format_conversion(PrintfOutput* out, const char** cursor, va_list* args) {
    const char* c = *cursor;
    // Precision -1 means not given, which differs from an explicit 0.
    PrintfSpec spec = {false, false, false, false, false, 0, -1};
    // Flags may come in any order and repeat. A leading 0 is consumed here, so it never counts as
    // part of the width.
    for (;; c++) {
        if (*c == '-') {
            spec.left = true;
        } else if (*c == '+') {
            spec.plus = true;
        } else if (*c == ' ') {
            spec.space = true;
        } else if (*c == '0') {
            spec.zero = true;
        } else if (*c == '#') {
            spec.alternate = true;
        } else {
            break;
        }
    }
    if (*c == '*') {
        int32_t width = va_arg(*args, int);
        // A negative width argument means left alignment with its absolute value. INT32_MIN has no
        // positive counterpart, so the largest width replaces it.
        if (width < 0) {
            spec.left = true;
            width = width == INT32_MIN ? INT32_MAX : -width;
        }
        spec.width = width;
        c++;
    } else {
        spec.width = printf_parse_number(&c);
    }
    if (*c == '.') {
        c++;
        if (*c == '*') {
            int32_t precision = va_arg(*args, int);
            // A negative precision argument counts as none given, whereas a bare '.' is parsed as
            // 0 below.
            spec.precision = precision < 0 ? -1 : precision;
            c++;
        } else {
            spec.precision = printf_parse_number(&c);
        }
    }
    PrintfLength length = printf_parse_length(&c);
    char conversion = *c;
    switch (conversion) {
    case 'd':
    case 'i': {
        intmax_t value = printf_signed_argument(args, length);
        // Negating in unsigned arithmetic also works for the smallest intmax_t, whose magnitude
        // does not fit the signed type.
        uintmax_t magnitude = value < 0 ? (uintmax_t)0 - (uintmax_t)value : (uintmax_t)value;
        printf_format_integer(out, &spec, conversion, value < 0, magnitude);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        printf_format_integer(out, &spec, conversion, false, printf_unsigned_argument(args, length));
        break;
    case 'p': {
        uintptr_t pointer = (uintptr_t)va_arg(*args, void*);
        if (pointer == 0) {
            printf_format_string(out, &spec, "(nil)");
        } else {
            printf_format_integer(out, &spec, 'p', false, pointer);
        }
        break;
    }
    case 'c': {
        char character = (char)va_arg(*args, int);
        // Passing an explicit length of 1 lets a '\0' character be output and counted, where the
        // string formatter would stop at it.
        printf_output_field(out, &spec, NULL, 0, 0, &character, 1, false);
        break;
    }
    case 's':
        printf_format_string(out, &spec, va_arg(*args, const char*));
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        printf_format_float(out, &spec, conversion, va_arg(*args, double));
        break;
    case '%':
        // Any flags, width or precision parsed before this '%' have no effect.
        printf_output_char(out, '%');
        break;
    // Also reached when the format ends right after a '%'; the caller's cursor is not moved, so it
    // cannot pass the terminator.
    default:
        return false;
    }
    *cursor = c + 1;
    return true;
}

int mavo_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    PrintfOutput out = {buffer, size, 0};
    va_list cursor_args;
    // Where va_list is an array type, the parameter is really a pointer and its address has the
    // wrong type for the helpers. The local copy can be passed by address.
    va_copy(cursor_args, args);
    const char* cursor = format;
    bool valid = true;
    while (*cursor != '\0') {
        if (*cursor != '%') {
            printf_output_char(&out, *cursor++);
            continue;
        }
        cursor++;
        if (!printf_format_conversion(&out, &cursor, &cursor_args)) {
            valid = false;
            break;
        }
    }
    va_end(cursor_args);
    if (size > 0) {
        // With size 4, a length of 2 puts the terminator at index 2 and a length of 10 puts it at
        // index 3. This also runs after an unknown conversion, so the text before it stays
        // readable.
        buffer[out.length < size ? out.length : size - 1] = '\0';
    }
    // A length above INT_MAX cannot be expressed in the return type, so it is reported as a
    // failure too.
    if (!valid || out.length > INT_MAX) {
        return -1;
    }
    return (int)out.length;
}

int mavo_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = mavo_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

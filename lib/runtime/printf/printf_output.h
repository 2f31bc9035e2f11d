#pragma once
// The formatter's bounded output: counts every character, stores those that fit (one byte kept for the NUL).

#include <stddef.h>
#include <stdint.h>

typedef struct {
    char* buffer;
    size_t size;
    size_t length; // characters produced so far, stored or not
} PrintfOutput;

// Field layout shared by every conversion.
typedef struct {
    bool left;         // '-'
    bool plus;         // '+'
    bool space;        // ' '
    bool zero;         // '0'
    bool alternate;    // '#'
    int32_t width;     // 0 when absent
    int32_t precision; // -1 when absent
} PrintfSpec;

void printf_output_char(PrintfOutput* out, char c);
void printf_output_repeat(PrintfOutput* out, char c, int32_t count);
void printf_output_text(PrintfOutput* out, const char* text, size_t length);
// Emits prefix (sign, 0x), then zero padding of zeros characters, then body, honouring width and '-'.
// With zero_fill, the remaining width is filled with zeros between prefix and body instead of blanks before.
void printf_output_field(PrintfOutput* out, const PrintfSpec* spec, const char* prefix, size_t prefix_length,
                         size_t zeros, const char* body, size_t body_length, bool zero_fill);

// %f %F %e %E %g %G of value.
void printf_format_float(PrintfOutput* out, const PrintfSpec* spec, char conversion, double value);

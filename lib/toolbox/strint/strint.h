#pragma once
// Strict unsigned number parsing: 0..0xFFFFFFFF, no negative values, overflow reported rather than wrapped.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    StrintParseNoError = 0,
    StrintParseSignError = 1,
    StrintParseAbsentError = 2,
    StrintParseOverflowError = 3,
} StrintParseError;

// Skips leading white space and one "+"; a prefix "0x", "0b" or "0" (any case) is skipped whatever base is
// asked, and gives the base when base is 0. Stops at the first character that is not a digit of the base.
// On success *out (when given) holds the value and *end (when given) points after the last digit.
StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base);

#ifdef __cplusplus
}
#endif

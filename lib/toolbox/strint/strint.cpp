/*
 * Turns text into a 32-bit unsigned number in one pass over the string: white space, sign, prefix,
 * then digits up to the first character the base does not allow. Small character helpers classify
 * each byte without the locale. The result pointers are written only on success, so after an error
 * the caller's variables are unchanged.
 */
#include "lib/toolbox/strint/strint.h"

#include <stdbool.h>

#include "lib/runtime/check/check.h"

static bool strint_is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool strint_is_sign(char c) {
    return c == '+' || c == '-';
}

static char strint_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

// 0..35 for '0'..'9', 'a'..'z' in either case; 36 (above any base) for anything else.
static uint32_t strint_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (uint32_t)(c - '0');
    }
    c = strint_lower(c);
    if (c >= 'a' && c <= 'z') {
        return (uint32_t)(c - 'a') + 10u;
    }
    return 36u;
}

StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base) {
    mavo_check(str);
    mavo_check(base == 0 || (base >= 2 && base <= 36));
    const uint64_t limit = UINT32_MAX;

    const char* p = str;
    while (strint_is_space(*p)) {
        p++;
    }
    if (strint_is_sign(*p)) {
        bool negative = *p == '-';
        p++;
        // Any minus is refused, even "-0", and so is a second sign after a plus.
        if (negative || strint_is_sign(*p)) {
            return StrintParseSignError;
        }
    }

    uint8_t inferred_base = 10;
    if (p[0] == '0' && strint_lower(p[1]) == 'x') {
        inferred_base = 16;
        p += 2;
    } else if (p[0] == '0' && strint_lower(p[1]) == 'b') {
        inferred_base = 2;
        p += 2;
    } else if (p[0] == '0') {
        inferred_base = 8;
        p += 1;
    }
    if (base == 0) {
        base = inferred_base;
    }

    uint64_t value = 0;
    bool any_digit = false;
    for (;; p++) {
        uint32_t digit = strint_digit_value(*p);
        if (digit >= base) {
            break;
        }
        // The division test keeps the product within the limit before the digit is added. In base
        // 10, 429496729 followed by 5 gives 4294967295 and passes; followed by 6 it is an
        // overflow.
        if (value > limit / base || value * base > limit - digit) {
            return StrintParseOverflowError;
        }
        value = value * base + digit;
        any_digit = true;
    }
    // A lone "0" was taken as the octal prefix: it is the number 0.
    if (!any_digit && inferred_base != 8) {
        return StrintParseAbsentError;
    }
    if (out) {
        *out = (uint32_t)value;
    }
    if (end) {
        *end = (char*)p;
    }
    return StrintParseNoError;
}

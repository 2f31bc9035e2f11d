#include "lib/toolbox/hex/hex.h"

#include "lib/runtime/check/check.h"

bool hex_char_to_hex_nibble(char c, uint8_t* nibble) {
    mavo_check(nibble);
    if (c >= '0' && c <= '9') {
        *nibble = (uint8_t)(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        *nibble = (uint8_t)(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
        *nibble = (uint8_t)(c - 'a' + 10);
    } else {
        return false;
    }
    return true;
}

bool hex_char_to_uint8(char hi, char low, uint8_t* value) {
    mavo_check(value);
    uint8_t hi_nibble = 0;
    uint8_t low_nibble = 0;
    if (!hex_char_to_hex_nibble(hi, &hi_nibble) || !hex_char_to_hex_nibble(low, &low_nibble)) {
        return false;
    }
    *value = (uint8_t)((hi_nibble << 4) | low_nibble);
    return true;
}

bool hex_chars_to_uint8(const char* value_str, uint8_t* value) {
    mavo_check(value_str);
    mavo_check(value);
    bool result = false;
    while (value_str[0] != '\0' && value_str[1] != '\0') {
        result = hex_char_to_uint8(value_str[0], value_str[1], value);
        if (!result) {
            break;
        }
        value++;
        value_str += 2;
    }
    return result;
}

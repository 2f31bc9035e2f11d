#pragma once
// Hexadecimal digits to nibbles and bytes.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// '0'..'9', 'A'..'F', 'a'..'f'; false for anything else.
bool hex_char_to_hex_nibble(char c, uint8_t* nibble);
bool hex_char_to_uint8(char hi, char low, uint8_t* value);
// One byte per pair of digits into consecutive bytes of value; stops at the terminator, at a lone last digit
// or at the first pair that fails. The result is that of the last pair converted (false for an empty string).
// The caller provides room for every byte.
bool hex_chars_to_uint8(const char* value_str, uint8_t* value);

#ifdef __cplusplus
}
#endif

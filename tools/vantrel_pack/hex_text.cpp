/*
 * Formats a number as upper-case hexadecimal text, padded with zeros to eight digits.
 */
#include "tools/vantrel_pack/hex_text.h"

#include <cstdio>

namespace vpack {

std::string hex32(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace vpack

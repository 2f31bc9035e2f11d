/*
 * Encodes bytes as padded Base64 text, taking three bytes at a time into a 24-bit group.
 */
#include "sim/cli/base64.h"

#include <algorithm>

namespace vsim {

std::string base64_of(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (n > 1)
            group |= uint32_t{bytes[i + 1]} << 8;
        if (n > 2)
            group |= bytes[i + 2];
        // n bytes fill n + 1 digits: the single byte 0x4D gives digits 19 and 16, so "TQ==".
        for (size_t digit = 0; digit < 4; ++digit)
            text += digit <= n ? kDigits[(group >> (18 - 6 * digit)) & 63] : '=';
    }
    return text;
}

} // namespace vsim

#pragma once
// Base64 (RFC 4648, with padding), for files embedded in a page as data URIs.

#include <cstdint>
#include <span>
#include <string>

namespace vsim {

std::string base64_of(std::span<const uint8_t> bytes);

} // namespace vsim

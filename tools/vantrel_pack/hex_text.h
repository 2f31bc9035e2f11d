#pragma once

#include <cstdint>
#include <string>

namespace vpack {

// "0x08010000": an address or a 32-bit value in messages, at least eight digits.
std::string hex32(uint64_t value);

} // namespace vpack

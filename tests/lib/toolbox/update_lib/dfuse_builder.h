#pragma once
// DfuSe files for tests: targets of elements, the prefix, and a DFU suffix with the DFU CRC.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dfu_test {

using Bytes = std::vector<uint8_t>;

struct Element {
    uint32_t address;
    Bytes data;
};

struct Identity {
    uint16_t vendor = 0x0483, product = 0xDF11, device = 0xFFFF;
};

// image_size_adjust is added to the prefix's image size (0 for a valid file).
Bytes build_dfuse(const std::vector<std::vector<Element>>& targets, Identity identity = {},
                  int32_t image_size_adjust = 0);

Bytes pattern(size_t size, uint8_t seed);

} // namespace dfu_test

/*
 * Lays out a DfuSe file in one buffer: file prefix, then each target's prefix with its elements,
 * then the suffix. Sizes are filled in once known and the CRC comes last, so it covers all bytes
 * before it, including deliberately wrong fields. pattern supplies repeatable element data.
 */
#include "tests/lib/toolbox/update_lib/dfuse_builder.h"

#include <zlib.h>

#include <cstring>

namespace dfu_test {
namespace {

void put16(Bytes& out, uint32_t value) {
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(Bytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

Bytes build_dfuse(const std::vector<std::vector<Element>>& targets, Identity identity,
                  int32_t image_size_adjust) {
    Bytes out = {'D', 'f', 'u', 'S', 'e', 1, 0, 0, 0, 0, static_cast<uint8_t>(targets.size())};
    for (const auto& elements : targets) {
        // The target size at offset 266 counts each element's data and its 8-byte header, but not
        // these 274 bytes. The memcpy calls store host byte order, so the host has to be
        // little-endian.
        Bytes prefix(274, 0);
        std::memcpy(prefix.data(), "Target", 6);
        uint32_t size = 0;
        for (const Element& element : elements)
            size += 8 + static_cast<uint32_t>(element.data.size());
        std::memcpy(prefix.data() + 266, &size, 4);
        uint32_t count = static_cast<uint32_t>(elements.size());
        std::memcpy(prefix.data() + 270, &count, 4);
        out.insert(out.end(), prefix.begin(), prefix.end());
        for (const Element& element : elements) {
            put32(out, element.address);
            put32(out, static_cast<uint32_t>(element.data.size()));
            out.insert(out.end(), element.data.begin(), element.data.end());
        }
    }
    // Taken before the suffix is appended, so a valid image size leaves those 16 bytes out.
    uint32_t image_size = static_cast<uint32_t>(out.size()) + image_size_adjust;
    std::memcpy(out.data() + 6, &image_size, 4);
    put16(out, identity.device);
    put16(out, identity.product);
    put16(out, identity.vendor);
    put16(out, 0x011A);
    out.insert(out.end(), {'U', 'F', 'D', 16});
    // The DFU CRC: the CRC-32 register without its final inversion.
    put32(out, ~static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size()))));
    return out;
}

Bytes pattern(size_t size, uint8_t seed) {
    Bytes out(size);
    // i * 31 alone repeats every 256 bytes; adding i >> 8 makes neighbouring blocks differ.
    for (size_t i = 0; i < size; i++)
        out[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    return out;
}

} // namespace dfu_test

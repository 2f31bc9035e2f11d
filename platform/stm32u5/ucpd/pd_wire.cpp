/*
 * Computes the packet CRC bit by bit, low bit first, and builds frames that carry it.
 */
#include "platform/stm32u5/ucpd/pd_wire.h"

namespace vstm32 {

uint32_t pd_crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

PdFrame pd_frame(PdOrderedSet set, std::vector<uint8_t> bytes) {
    // Taken before the move below empties bytes.
    uint32_t crc = pd_crc32(bytes);
    return PdFrame{set, std::move(bytes), crc};
}

} // namespace vstm32

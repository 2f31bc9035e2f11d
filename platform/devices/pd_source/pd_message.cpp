/*
 * Converts between Power Delivery messages and the little-endian bytes of a wire frame, and packs
 * or unpacks the 32-bit objects a payload is made of. Encoding finishes the bytes before it
 * computes the CRC over them. Decoding checks lengths but does not look at the CRC, so a caller
 * that cares must check it separately.
 */
#include "platform/devices/pd_source/pd_message.h"

namespace vdev::pd {

vstm32::PdFrame encode(const Message& message) {
    vstm32::PdFrame frame;
    Header header = message.header;
    header.objects = static_cast<uint8_t>(message.objects.size());
    uint16_t h = header.encode();
    frame.bytes = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
    for (uint32_t object : message.objects)
        for (unsigned i = 0; i < 4; ++i)
            frame.bytes.push_back(static_cast<uint8_t>(object >> (8 * i)));
    frame.crc = vstm32::pd_crc32(frame.bytes);
    return frame;
}

bool decode(const vstm32::PdFrame& frame, Message& message) {
    if (frame.bytes.size() < 2)
        return false;
    message.header = Header::decode(static_cast<uint16_t>(frame.bytes[0] | frame.bytes[1] << 8));
    message.objects.clear();
    if (message.header.extended)
        return true; // the payload is not made of objects
    if (frame.bytes.size() < 2 + 4u * message.header.objects)
        return false;
    for (unsigned n = 0; n < message.header.objects; ++n) {
        const uint8_t* p = &frame.bytes[2 + 4 * n];
        message.objects.push_back(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                  uint32_t{p[3]} << 24);
    }
    return true;
}

uint32_t SourcePdo::encode() const {
    // For 3300 to 11000 mV at 3000 mA the fields become 110, 33 and 60.
    if (pps)
        return (3u << 30) | ((max_mv / 100) << 17) | ((min_mv / 100) << 8) | ((max_ma / 50) & 0x7Fu);
    return ((max_mv / 50) << 10) | ((max_ma / 10) & 0x3FFu);
}

SourcePdo fixed_pdo(uint32_t mv, uint32_t ma) {
    return {false, mv, mv, ma};
}

SourcePdo pps_apdo(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    return {true, min_mv, max_mv, ma};
}

RequestObject decode_request(uint32_t rdo) {
    // The object does not say which kind of supply it addresses, so both readings are filled in
    // and the caller picks one by the offer at that position.
    RequestObject r;
    r.position = rdo >> 28;
    r.fixed_operating_ma = ((rdo >> 10) & 0x3FFu) * 10;
    r.fixed_max_ma = (rdo & 0x3FFu) * 10;
    r.pps_mv = ((rdo >> 9) & 0xFFFu) * 20;
    r.pps_ma = (rdo & 0x7Fu) * 50;
    return r;
}

} // namespace vdev::pd

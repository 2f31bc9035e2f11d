#pragma once
// USB Power Delivery messages as bytes: the 16-bit header, data objects, and the power objects a source
// offers and a sink requests.

#include <cstdint>
#include <vector>

#include "platform/stm32u5/ucpd/pd_wire.h"

namespace vdev::pd {

enum ControlType : uint8_t {
    GoodCrc = 1,
    Accept = 3,
    Reject = 4,
    PsRdy = 6,
    GetSourceCap = 7,
    GetSinkCap = 8,
    SoftReset = 13,
    NotSupported = 16,
};
enum DataType : uint8_t { SourceCapabilities = 1, Request = 2, SinkCapabilities = 4, VendorDefined = 15 };

enum class Revision : uint8_t { Pd20 = 1, Pd30 = 2 };

struct Header {
    uint8_t type = 0;
    bool data_role_dfp = false;
    uint8_t revision = 0;
    bool power_role_source = false;
    uint8_t message_id = 0;
    uint8_t objects = 0;
    bool extended = false;

    uint16_t encode() const {
        return static_cast<uint16_t>((type & 0x1Fu) | (data_role_dfp ? 1u << 5 : 0) | ((revision & 3u) << 6) |
                                     (power_role_source ? 1u << 8 : 0) | ((message_id & 7u) << 9) |
                                     ((objects & 7u) << 12) | (extended ? 1u << 15 : 0));
    }
    static Header decode(uint16_t h) {
        return {static_cast<uint8_t>(h & 0x1F),
                bool(h & (1u << 5)),
                static_cast<uint8_t>((h >> 6) & 3),
                bool(h & (1u << 8)),
                static_cast<uint8_t>((h >> 9) & 7),
                static_cast<uint8_t>((h >> 12) & 7),
                bool(h & (1u << 15))};
    }
};

struct Message {
    Header header;
    std::vector<uint32_t> objects;
};

vstm32::PdFrame encode(const Message& message);
// False when the frame is shorter than its header says.
bool decode(const vstm32::PdFrame& frame, Message& message);

// A power object offered by the source.
struct SourcePdo {
    bool pps = false;
    uint32_t min_mv = 0; // equal to max_mv for a fixed supply
    uint32_t max_mv = 0;
    uint32_t max_ma = 0;
    uint32_t encode() const;
};
SourcePdo fixed_pdo(uint32_t mv, uint32_t ma);
SourcePdo pps_apdo(uint32_t min_mv, uint32_t max_mv, uint32_t ma);

// What a request asks of the object at its position.
struct RequestObject {
    unsigned position = 0; // 1-based
    uint32_t fixed_operating_ma = 0;
    uint32_t fixed_max_ma = 0;
    uint32_t pps_mv = 0;
    uint32_t pps_ma = 0;
};
RequestObject decode_request(uint32_t rdo);

} // namespace vdev::pd

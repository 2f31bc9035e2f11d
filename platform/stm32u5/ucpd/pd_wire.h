#pragma once
// The USB Power Delivery signalling on the CC wire between the chip's UCPD and the device at the far end:
// frames (an ordered set and, except for resets, a header and data objects) at 300 kbit/s biphase mark
// code, 4b5b encoded, with their preamble, CRC and end of packet.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

enum class PdOrderedSet { Sop, SopPrime, SopDoublePrime, HardReset, CableReset, Unknown };

struct PdFrame {
    PdOrderedSet set = PdOrderedSet::Sop;
    std::vector<uint8_t> bytes; // header and data objects, little-endian, without the CRC
    uint32_t crc = 0;           // the CRC-32 behind them as the sender sent it (resets have none)
};

// The CRC-32 USB PD puts behind a packet's bytes (the one of IEEE 802.3).
uint32_t pd_crc32(std::span<const uint8_t> bytes);
// A frame with the CRC that belongs to its bytes.
PdFrame pd_frame(PdOrderedSet set, std::vector<uint8_t> bytes);
inline bool pd_crc_ok(const PdFrame& frame) {
    return frame.crc == pd_crc32(frame.bytes);
}

constexpr Picoseconds kPdBitTime = 3'333'333; // 300 kbit/s
constexpr unsigned kPdPreambleBits = 64;
constexpr unsigned kPdOrderedSetBits = 20;

// Until the ordered set has been seen.
constexpr Picoseconds pd_ordered_set_time() {
    return (kPdPreambleBits + kPdOrderedSetBits) * kPdBitTime;
}
// The whole frame: ordered set, 10 line bits a byte, the CRC and the end of packet.
constexpr Picoseconds pd_frame_time(const PdFrame& frame) {
    if (frame.set == PdOrderedSet::HardReset || frame.set == PdOrderedSet::CableReset)
        return pd_ordered_set_time();
    return pd_ordered_set_time() + (frame.bytes.size() * 10 + 40 + 5) * kPdBitTime;
}

// The far end as the UCPD sees it.
class PdPartner {
  public:
    virtual ~PdPartner() = default;
    // A frame the chip finished sending on the partner's CC line.
    virtual void frame_from_chip(const PdFrame& frame) = 0;
};

// The chip's end as the partner sees it.
class PdPort {
  public:
    virtual ~PdPort() = default;
    // The partner on a CC line (1 or 2; 0 none).
    virtual void attach_partner(PdPartner* partner, unsigned line) = 0;
    // The Type-C voltage state (0..3) each CC line shows the sink.
    virtual void set_cc_states(uint8_t cc1, uint8_t cc2) = 0;
    // The partner starts a frame now; false when the wire is already busy (the frame is lost).
    virtual bool frame_to_chip(const PdFrame& frame) = 0;
};

} // namespace vstm32

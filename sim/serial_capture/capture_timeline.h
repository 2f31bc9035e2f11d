#pragma once
// A serial capture as a reader follows it: one line per stretch of text a side sent, and one per Kermit
// packet, each at the time its first word started.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/serial_capture/serial_capture.h"

namespace vsim {

struct KermitPacketInfo {
    char type = 0;
    unsigned seq = 0;
    size_t data_length = 0; // the data field as sent, prefixes included
    bool extended = false;
    bool check_ok = false; // the block checks (and the header check of an extended packet) hold
    size_t size = 0;       // bytes from the mark to the end of the packet, its line end included
};

// The packet that starts at bytes[0] (the mark), when the bytes hold all of it.
std::optional<KermitPacketInfo> kermit_packet_at(std::span<const uint16_t> words);

std::string capture_timeline(const ReadCapture& capture);

} // namespace vsim

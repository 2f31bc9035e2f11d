#pragma once
// The receiving side of a Kermit exchange as tests see it: packets the engine sent, parsed and checked, and
// the replies a receiver would give.

#include <cstdint>
#include <string>
#include <vector>

namespace kermit_test {

using Bytes = std::vector<uint8_t>;

struct SentPacket {
    char type = 0;
    unsigned seq = 0;
    bool extended = false;
    Bytes data;
    bool checks_ok = false; // the block checks and the lengths agree with the bytes
};

uint8_t tochar(unsigned x);
uint8_t block_check(const uint8_t* bytes, size_t length);
SentPacket parse_packet(const Bytes& packet);
// A normal packet as a receiver sends it; corrupt breaks its check character.
Bytes reply(char type, unsigned seq, const Bytes& data = {}, bool corrupt = false);
// The data field of the receiver's Send-Init answer.
Bytes init_params(unsigned maxl, unsigned maxlx);
// Undoes the '#' prefixing.
Bytes decode(const Bytes& data);

} // namespace kermit_test

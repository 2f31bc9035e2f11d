#pragma once
// Kermit packets as tests build and read them, apart from the code under test: frames in the normal and the
// extended format, a sender's packets parsed and checked, a receiver's replies, the '#' prefixing both ways,
// and the file a sender reads.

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
// MARK, the length (one character, or blank and two behind a header check), SEQ, TYPE, data, check, CR.
Bytes frame(char type, unsigned seq, const Bytes& data = {}, bool extended = false);
SentPacket parse_packet(const Bytes& packet);
// A normal packet as a receiver sends it; corrupt breaks its check character.
Bytes reply(char type, unsigned seq, const Bytes& data = {}, bool corrupt = false);
// The data field of the receiver's Send-Init answer.
Bytes init_params(unsigned maxl, unsigned maxlx);
// Control characters (C0, C1, DEL) as '#' and the character with bit 6 flipped, '#' doubled.
Bytes encode(const Bytes& data);
Bytes decode(const Bytes& data);

// The file a sender reads, as its owner's read callback hands it out: up to the length asked, 0 at its end,
// -1 on every call when read_fails.
struct FileSource {
    Bytes file;
    size_t position = 0;
    bool read_fails = false;
    int32_t read(uint8_t* buffer, size_t length);
};

} // namespace kermit_test

/*
 * Builds and parses Kermit packets byte by byte. frame lays out a packet and reply damages one on
 * request, while parse_packet recomputes the checks and lengths of a received one. These three
 * share tochar and block_check. encode and decode handle only the data field, so a caller applies
 * them before frame and after parse_packet.
 */
#include "tests/support/kermit_frames.h"

#include <algorithm>
#include <cstring>

namespace kermit_test {

uint8_t tochar(unsigned x) {
    return static_cast<uint8_t>(x + 32);
}

// Bits 6 and 7 of the sum are folded into the low six: a sum of 200 gives 200 + 3 = 203, then 11,
// sent as '+'.
uint8_t block_check(const uint8_t* bytes, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += bytes[i];
    return tochar((sum + ((sum >> 6) & 3u)) & 63u);
}

SentPacket parse_packet(const Bytes& p) {
    SentPacket out;
    // Six bytes is a packet without data: mark, length, sequence, type, check, CR. Anything
    // shorter or wrongly framed comes back with checks_ok false.
    if (p.size() < 6 || p[0] != 0x01 || p.back() != 0x0D)
        return out;
    out.seq = p[2] - 32u;
    out.type = static_cast<char>(p[3]);
    bool check = block_check(p.data() + 1, p.size() - 3) == p[p.size() - 2];
    if (p[1] == tochar(0)) {
        out.extended = true;
        if (p.size() < 9)
            return out;
        size_t counted = (p[4] - 32u) * 95u + (p[5] - 32u);
        // The extended length leaves out eight bytes: the mark, the blank length, sequence, type,
        // two length characters, header check and CR.
        check = check && block_check(p.data() + 1, 5) == p[6] && counted == p.size() - 8;
        out.data.assign(p.begin() + 7, p.end() - 2);
    } else {
        // The normal length counts sequence, type, data and check, so all but the mark, itself and
        // the CR.
        check = check && p[1] - 32u == p.size() - 3;
        out.data.assign(p.begin() + 4, p.end() - 2);
    }
    out.checks_ok = check;
    return out;
}

Bytes frame(char type, unsigned seq, const Bytes& data, bool extended) {
    Bytes p{0x01};
    if (extended) {
        // The extended length counts the block check too.
        unsigned counted = static_cast<unsigned>(data.size()) + 1;
        // 200 data bytes count as 201, written as 2 and 11, since 2 * 95 + 11 = 201.
        p.insert(p.end(), {tochar(0), tochar(seq), static_cast<uint8_t>(type), tochar(counted / 95),
                           tochar(counted % 95)});
        p.push_back(block_check(p.data() + 1, 5));
    } else {
        // The length must stay within 94 to be a printable character, so a normal frame takes at
        // most 91 data bytes.
        p.insert(p.end(),
                 {tochar(static_cast<unsigned>(data.size()) + 3), tochar(seq), static_cast<uint8_t>(type)});
    }
    p.insert(p.end(), data.begin(), data.end());
    // Runs over everything after the mark, including the header check of an extended frame.
    p.push_back(block_check(p.data() + 1, p.size() - 1));
    p.push_back(0x0D);
    return p;
}

Bytes reply(char type, unsigned seq, const Bytes& data, bool corrupt) {
    Bytes p = frame(type, seq, data);
    if (corrupt) {
        uint8_t& check = p[p.size() - 2];
        // Steps to the next of the 64 check values, 63 wrapping to 0, so the check is wrong but
        // still a valid character.
        check = tochar(((check - 32u) + 1) & 63u);
    }
    return p;
}

Bytes init_params(unsigned maxl, unsigned maxlx) {
    return {tochar(maxl),      tochar(5), tochar(0), 0x40,
            tochar(13),        '#',       'N',       '1',
            tochar(0),         tochar(2), tochar(0), tochar(maxlx / 95),
            tochar(maxlx % 95)};
}

Bytes encode(const Bytes& data) {
    Bytes out;
    for (uint8_t b : data) {
        // The mask catches 0x00 to 0x1F and 0x80 to 0x9F. 0x0D becomes "#M" and 0x7F becomes "#?".
        if ((b & 0x60) == 0 || b == 0x7F) {
            out.insert(out.end(), {'#', static_cast<uint8_t>(b ^ 64u)});
        } else if (b == '#') {
            out.insert(out.end(), {'#', '#'});
        } else {
            out.push_back(b);
        }
    }
    return out;
}

Bytes decode(const Bytes& data) {
    Bytes out;
    for (size_t i = 0; i < data.size(); ++i) {
        // A '#' as the last byte has nothing to prefix and is kept as it is.
        if (data[i] == '#' && i + 1 < data.size()) {
            uint8_t next = data[++i];
            out.push_back(next == '#' ? '#' : static_cast<uint8_t>(next ^ 64u));
        } else {
            out.push_back(data[i]);
        }
    }
    return out;
}

int32_t FileSource::read(uint8_t* buffer, size_t length) {
    if (read_fails)
        return -1;
    // `position` must not pass the file's size, or the unsigned difference wraps.
    size_t count = std::min(length, file.size() - position);
    if (count > 0)
        std::memcpy(buffer, file.data() + position, count);
    position += count;
    return static_cast<int32_t>(count);
}

} // namespace kermit_test

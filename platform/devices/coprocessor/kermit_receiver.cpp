/*
 * Collects incoming bytes into Kermit packets, judges each whole packet and builds the reply to
 * send back. Bytes go through feed, which finds the packet's end from its length field, then
 * on_packet, which checks CR and block check, then process, which applies the faults and the
 * sequence rules, and at last accept, which changes the file and the phase. A reply comes back
 * along the same path as the return value, and nothing comes back while a packet is incomplete or
 * the stall fault is active. The sequence number due, the phase and the last ACK carry over from
 * packet to packet.
 */
#include "platform/devices/coprocessor/kermit_receiver.h"

namespace vdev {
namespace {

uint8_t tochar(unsigned x) {
    return static_cast<uint8_t>(x + 32);
}
// Unsigned on purpose to the caller's benefit: a byte below 32 wraps to a huge value, which feed's
// upper limit on LEN then refuses.
unsigned unchar(uint8_t b) {
    return b - 32u;
}
constexpr uint8_t kMark = 0x01;
constexpr uint8_t kEnd = 0x0D;
constexpr size_t kExtendedHeader = 7; // MARK ' ' SEQ TYPE LENX1 LENX2 HCHECK

const char* packet_name(char type) {
    switch (type) {
    case 'S':
        return "Send-Init";
    case 'F':
        return "file header";
    case 'D':
        return "data";
    case 'Z':
        return "end of file";
    case 'B':
        return "break";
    default:
        return "unknown";
    }
}

std::string describe(char type, uint8_t seq) {
    return std::string(packet_name(type)) + " packet '" + std::string(1, type) + "' #" + std::to_string(seq);
}

} // namespace

// Folds bits 6 and 7 of the sum into its low six bits. For an empty ACK #0 the bytes '#', ' ' and
// 'Y' sum to 156; 156 >> 6 is 2, 158 & 63 is 30, and the check character is 62, '>'.
uint8_t KermitReceiver::block_check(const uint8_t* bytes, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += bytes[i];
    return tochar((sum + ((sum >> 6) & 3u)) & 63u);
}

std::vector<uint8_t> KermitReceiver::reply(char type, uint8_t seq, const std::vector<uint8_t>& data,
                                           bool corrupt) {
    std::vector<uint8_t> packet;
    packet.reserve(data.size() + 6);
    packet.push_back(kMark);
    // LEN counts SEQ, TYPE and CHECK besides the data, so an empty reply carries 3, sent as '#'.
    packet.push_back(tochar(static_cast<unsigned>(data.size()) + 3));
    packet.push_back(tochar(seq));
    packet.push_back(static_cast<uint8_t>(type));
    for (uint8_t byte : data)
        packet.push_back(byte);
    uint8_t check = block_check(packet.data() + 1, packet.size() - 1);
    // One more modulo 64 is still a printable check character but never the right one.
    packet.push_back(corrupt ? tochar((unchar(check) + 1) & 63u) : check);
    packet.push_back(kEnd);
    return packet;
}

// After the prefix, a character whose low seven bits lie in '?'..'_' stands for its control character;
// any other (the prefix itself, with or without the eighth bit) stands for itself.
std::vector<uint8_t> KermitReceiver::decode(const std::vector<uint8_t>& data) const {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size(); ++i) {
        // A '#' with nothing after it is kept as a plain byte. "#A" gives 0x01, "##" gives '#',
        // and '#' before 0xC1 gives 0x81, as the XOR leaves the eighth bit alone.
        if (data[i] == '#' && i + 1 < data.size()) {
            uint8_t next = data[++i];
            unsigned low = next & 0x7Fu;
            out.push_back(low >= '?' && low <= '_' ? static_cast<uint8_t>(next ^ 64u) : next);
        } else {
            out.push_back(data[i]);
        }
    }
    return out;
}

void KermitReceiver::violation(const std::string& text) {
    violations_.push_back(text);
    if (on_violation)
        on_violation(text);
}

// A NAK asks again for the packet the receiver waits for, whatever number the broken one carried.
std::vector<uint8_t> KermitReceiver::refuse(const std::string& text) {
    violation(text);
    return reply('N', expected_seq_, {}, false);
}

std::optional<std::vector<uint8_t>> KermitReceiver::feed(uint8_t byte) {
    if (!in_packet_) {
        // Bytes between packets, line noise or a stray CR, are dropped until a MARK. Inside a
        // packet a MARK is not special and counts as an ordinary byte.
        if (byte == kMark) {
            in_packet_ = true;
            packet_.assign(1, byte);
        }
        return std::nullopt;
    }
    packet_.push_back(byte);
    // Normal: MARK LEN SEQ TYPE data CHECK CR; extended: MARK ' ' SEQ TYPE LENX1 LENX2 HCHECK data CHECK CR.
    unsigned len = unchar(packet_[1]);
    // Its own MAXL binds the sender once Send-Init has told it.
    unsigned longest = (phase_ == Phase::SendInit ? 94 : maxl_) + 3;
    if (len == 1 || len == 2 || len > longest) {
        in_packet_ = false;
        return refuse("packet length " + std::to_string(len) + " outside 3.." + std::to_string(longest));
    }
    size_t total = 2 + len + 1; // MARK, LEN, then len bytes, then CR
    if (len == 0) {
        // The extended length is readable only once all seven header bytes are in, and its own
        // check must hold before it decides how many bytes to wait for.
        if (packet_.size() < kExtendedHeader)
            return std::nullopt;
        if (block_check(packet_.data() + 1, 5) != packet_[6]) {
            in_packet_ = false;
            return refuse("bad header check on an extended packet");
        }
        // The two digits are base 95 and count the data plus the block check, hence field - 1
        // below. '*' and 'S' mean 10 * 95 + 51 = 1001: 1000 data bytes and a packet of 1009.
        unsigned field = unchar(packet_[4]) * 95 + unchar(packet_[5]);
        if (field == 0 || field - 1 > maxlx_) {
            in_packet_ = false;
            return refuse("extended length " + std::to_string(field) + " outside 1.." +
                          std::to_string(maxlx_ + 1));
        }
        total = kExtendedHeader + (field - 1) + 2;
    }
    if (packet_.size() < total)
        return std::nullopt;
    in_packet_ = false;
    std::vector<uint8_t> packet;
    packet.swap(packet_);
    return on_packet(packet);
}

std::optional<std::vector<uint8_t>> KermitReceiver::on_packet(const std::vector<uint8_t>& packet) {
    if (packet.back() != kEnd)
        return refuse("packet not ended by CR");
    // The sum leaves out MARK, CHECK and CR, three bytes; on an extended packet it does cover the
    // header with HCHECK.
    if (block_check(packet.data() + 1, packet.size() - 3) != packet[packet.size() - 2])
        return refuse("bad block check on a packet of " + std::to_string(packet.size()) + " bytes");
    size_t data_start = unchar(packet[1]) == 0 ? kExtendedHeader : 4;
    std::vector<uint8_t> data(packet.begin() + static_cast<long>(data_start), packet.end() - 2);
    // Measured before prefixes are decoded, and also for packets that process goes on to refuse.
    if (data.size() > largest_data_)
        largest_data_ = static_cast<unsigned>(data.size());
    return process(static_cast<char>(packet[3]), static_cast<uint8_t>(unchar(packet[2]) & 63u), data);
}

std::optional<std::vector<uint8_t>> KermitReceiver::process(char type, uint8_t seq,
                                                            const std::vector<uint8_t>& data) {
    // The index the fault knobs compare with. Repeats and wrongly numbered packets take their
    // count back, so they do not shift the later indexes.
    unsigned index = packets_++;
    if (faults.stall_packet && index >= *faults.stall_packet)
        return std::nullopt;
    // Without nak_sent_ the retransmission, which gets the same index, would be refused again and
    // again.
    if (faults.nak_packet && *faults.nak_packet == index && !nak_sent_) {
        nak_sent_ = true;
        --packets_; // the retransmission counts as the same packet
        return reply('N', seq, {}, false);
    }
    // Adding 63 is subtracting one modulo 64: with #0 due, #63 is the repeat. Before the first ACK
    // there is nothing to repeat, so last_ack_ must be set.
    if (last_ack_ && seq == (expected_seq_ + 63) % 64) {
        --packets_;
        violation(describe(type, seq) + " sent again after its ACK");
        return last_ack_;
    }
    if (seq != expected_seq_) {
        --packets_;
        return refuse(describe(type, seq) + " where #" + std::to_string(expected_seq_) + " was due");
    }
    if (!takes(type)) {
        failed_ = true;
        violation(describe(type, seq) + " out of order");
        return reply('E', seq, {}, false);
    }
    // The packet is taken before a fault spoils its ACK. When the sender then repeats it, the
    // repeat branch above answers with the good ACK that accept stored.
    std::optional<std::vector<uint8_t>> ack = accept(type, seq, data);
    bool corrupt = faults.corrupt_check_packet && *faults.corrupt_check_packet == index;
    bool wrong_seq = faults.wrong_seq_packet && *faults.wrong_seq_packet == index;
    if (!corrupt && !wrong_seq)
        return ack;
    // Strips the four leading and two trailing bytes of the ACK, so the spoiled reply still
    // carries the Send-Init parameters.
    std::vector<uint8_t> ack_data((*ack).begin() + 4, (*ack).end() - 2);
    return reply('Y', wrong_seq ? (seq + 5) % 64 : seq, ack_data, corrupt);
}

bool KermitReceiver::takes(char type) const {
    switch (phase_) {
    case Phase::SendInit:
        return type == 'S';
    case Phase::FileHeader:
        return type == 'F';
    case Phase::FileData:
        // End of file may follow the header directly, which gives an empty file.
        return type == 'D' || type == 'Z';
    case Phase::Break:
        return type == 'B';
    case Phase::Done:
        // A repeated break never gets here, since process answers it from last_ack_; a packet with
        // a new number is out of order.
        return false;
    }
    return false;
}

// Takes the packet that was due and acknowledges it.
std::optional<std::vector<uint8_t>> KermitReceiver::accept(char type, uint8_t seq,
                                                           const std::vector<uint8_t>& data) {
    std::vector<uint8_t> ack_data;
    switch (type) {
    // The sender's own parameters are not read. MAXLX goes out as two base-95 digits: 9024 is 94 *
    // 95 + 94, so both are '~'.
    case 'S':
        // MAXL TIMO NPAD PADC EOL QCTL QBIN CHKT REPT CAPAS WINDO MAXLX1 MAXLX2
        ack_data = {tochar(maxl_),      tochar(5), tochar(0), 0x40,
                    tochar(13),         '#',       'N',       '1',
                    tochar(0),          tochar(2), tochar(0), tochar(maxlx_ / 95),
                    tochar(maxlx_ % 95)};
        phase_ = Phase::FileHeader;
        break;
    case 'F':
        file_name_.assign(data.begin(), data.end());
        file_.clear();
        phase_ = Phase::FileData;
        break;
    case 'D': {
        // Each packet is decoded by itself, so a prefix and its character must arrive in the same
        // packet.
        std::vector<uint8_t> bytes = decode(data);
        file_.insert(file_.end(), bytes.begin(), bytes.end());
        break;
    }
    case 'Z':
        phase_ = Phase::Break;
        break;
    case 'B':
        phase_ = Phase::Done;
        done_ = true;
        break;
    }
    expected_seq_ = (seq + 1) % 64;
    last_ack_ = reply('Y', seq, ack_data, false);
    return last_ack_;
}

} // namespace vdev

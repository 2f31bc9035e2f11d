#include "platform/devices/coprocessor/kermit_receiver.h"

namespace vdev {
namespace {

uint8_t tochar(unsigned x) {
    return static_cast<uint8_t>(x + 32);
}
unsigned unchar(uint8_t b) {
    return b - 32u;
}
constexpr uint8_t kMark = 0x01;
constexpr uint8_t kEnd = 0x0D;

} // namespace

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
    packet.push_back(tochar(static_cast<unsigned>(data.size()) + 3));
    packet.push_back(tochar(seq));
    packet.push_back(static_cast<uint8_t>(type));
    for (uint8_t byte : data)
        packet.push_back(byte);
    uint8_t check = block_check(packet.data() + 1, packet.size() - 1);
    packet.push_back(corrupt ? tochar((unchar(check) + 1) & 63u) : check);
    packet.push_back(kEnd);
    return packet;
}

std::vector<uint8_t> KermitReceiver::decode(const std::vector<uint8_t>& data) const {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '#' && i + 1 < data.size()) {
            uint8_t next = data[++i];
            out.push_back(next == '#' ? '#' : static_cast<uint8_t>(next ^ 64u));
        } else {
            out.push_back(data[i]);
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> KermitReceiver::feed(uint8_t byte) {
    if (!in_packet_) {
        if (byte == kMark) {
            in_packet_ = true;
            packet_.assign(1, byte);
        }
        return std::nullopt;
    }
    packet_.push_back(byte);
    if (packet_.size() < 4)
        return std::nullopt;
    // Normal: MARK LEN SEQ TYPE data CHECK CR; extended: MARK ' ' SEQ TYPE LENX1 LENX2 HCHECK data CHECK CR.
    unsigned len = unchar(packet_[1]);
    size_t total = 0;
    size_t data_start = 4;
    if (len == 0) {
        if (packet_.size() < 7)
            return std::nullopt;
        unsigned data_length = unchar(packet_[4]) * 95 + unchar(packet_[5]) - 1;
        data_start = 7;
        total = 7 + data_length + 2;
    } else {
        total = 2 + len + 1; // MARK, LEN, then len bytes, then CR
    }
    if (packet_.size() < total)
        return std::nullopt;
    in_packet_ = false;
    std::vector<uint8_t> packet;
    packet.swap(packet_);
    if (packet.back() != kEnd)
        return std::nullopt;
    uint8_t check = packet[packet.size() - 2];
    if (block_check(packet.data() + 1, packet.size() - 3) != check)
        return reply('N', static_cast<uint8_t>(unchar(packet[2])), {}, false);
    if (len == 0 && block_check(packet.data() + 1, 5) != packet[6])
        return reply('N', static_cast<uint8_t>(unchar(packet[2])), {}, false);
    std::vector<uint8_t> data(packet.begin() + static_cast<long>(data_start), packet.end() - 2);
    if (data.size() > largest_data_)
        largest_data_ = static_cast<unsigned>(data.size());
    return process(static_cast<char>(packet[3]), static_cast<uint8_t>(unchar(packet[2])), data);
}

std::optional<std::vector<uint8_t>> KermitReceiver::process(char type, uint8_t seq,
                                                            const std::vector<uint8_t>& data) {
    unsigned index = packets_++;
    if (faults.stall_packet && index >= *faults.stall_packet)
        return std::nullopt;
    if (faults.nak_packet && *faults.nak_packet == index && !nak_sent_) {
        nak_sent_ = true;
        --packets_; // the retransmission counts as the same packet
        return reply('N', seq, {}, false);
    }
    bool corrupt = faults.corrupt_check_packet && *faults.corrupt_check_packet == index;
    uint8_t ack_seq = faults.wrong_seq_packet && *faults.wrong_seq_packet == index ? (seq + 5) % 64 : seq;
    std::vector<uint8_t> ack_data;
    switch (type) {
    case 'S':
        // MAXL TIMO NPAD PADC EOL QCTL QBIN CHKT REPT CAPAS WINDO MAXLX1 MAXLX2
        ack_data = {tochar(maxl_),      tochar(5), tochar(0), 0x40,
                    tochar(13),         '#',       'N',       '1',
                    tochar(0),          tochar(2), tochar(0), tochar(maxlx_ / 95),
                    tochar(maxlx_ % 95)};
        break;
    case 'F':
        file_name_.assign(data.begin(), data.end());
        file_.clear();
        break;
    case 'D': {
        std::vector<uint8_t> bytes = decode(data);
        file_.insert(file_.end(), bytes.begin(), bytes.end());
        break;
    }
    case 'Z':
        break;
    case 'B':
        done_ = true;
        break;
    default:
        failed_ = true;
        return reply('E', seq, {}, false);
    }
    return reply('Y', ack_seq, ack_data, corrupt);
}

} // namespace vdev

// The Kermit sender against any receiver: the input scripts the co-processor's replies, well-formed packets
// (ACK, NAK, other types, any sequence number and data, the Send-Init answer's lengths), packets with a bad
// check and raw bytes, fed as the owner feeds them; a failed feed or a finished transfer starts a new attempt
// from a reset, as the owner does.
//
// Input: byte 0 the file (bits 0-5 its size in steps of 150 bytes, bit 6 all zeros, which every byte needs a
// prefix for, bit 7 reads fail), byte 1 the send that comes back short (0 none), then records:
//   0xFF                reset and start again;
//   1nnnnnnn            (n % 32) + 1 raw bytes follow;
//   0ipdcstt            a reply: type tt (Y, N, E or the next byte), s: the next byte is its sequence number
//                       (else the last packet sent's), c: a bad check, d: the next byte n and n data bytes,
//                       p: Send-Init answer data from the next four bytes (MAXL, then MAXLX high and low).
// Every packet the sender sends must be well formed, and a transfer that ends must have sent the whole file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "applications/system/updater/helpers/kermit.h"
#include "tests/support/kermit_frames.h"
#include "tests/support/virtual_board.h"

namespace {

using kermit_test::Bytes;

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ == size_; }
    uint8_t next() { return empty() ? 0 : data_[position_++]; }
    Bytes take(size_t count) {
        count = std::min(count, size_ - position_);
        Bytes out(data_ + position_, data_ + position_ + count);
        position_ += count;
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// The owner's side: the image file, the serial port, and what a receiver would have stored.
struct Endpoint : kermit_test::FileSource {
    size_t short_send = 0; // the send (counted from 1) that comes back short
    size_t sends = 0;
    Bytes last_sent;
    unsigned last_seq = 0;
    Bytes received;
};

// A packet no Kermit receiver could read is a fault of the sender, whatever the receiver said before.
void check_well_formed(const Bytes& packet) {
    kermit_test::SentPacket parsed = kermit_test::parse_packet(packet);
    if (!parsed.checks_ok)
        __builtin_trap();
    size_t header = parsed.extended ? 6 : 4;
    for (size_t i = 1; i < header; ++i) {
        if (packet[i] < 32 || packet[i] > 126)
            __builtin_trap();
    }
}

int32_t endpoint_read(void* context, uint8_t* buffer, size_t length) {
    return static_cast<Endpoint*>(context)->read(buffer, length);
}

int32_t endpoint_send(void* context, const uint8_t* data, size_t length) {
    auto* e = static_cast<Endpoint*>(context);
    if (++e->sends == e->short_send)
        return static_cast<int32_t>(length / 2);
    Bytes packet(data, data + length);
    check_well_formed(packet);
    kermit_test::SentPacket parsed = kermit_test::parse_packet(packet);
    bool retransmission = packet == e->last_sent;
    if (parsed.type == 'S')
        e->received.clear();
    if (parsed.type == 'D' && !retransmission) {
        Bytes piece = kermit_test::decode(parsed.data);
        e->received.insert(e->received.end(), piece.begin(), piece.end());
    }
    e->last_sent = packet;
    e->last_seq = parsed.seq;
    return static_cast<int32_t>(length);
}

const KermitIo kIo = {endpoint_read, endpoint_send};

Bytes next_reply(Input& in, uint8_t record, const Endpoint& endpoint) {
    static const char kTypes[] = {'Y', 'N', 'E'};
    uint8_t type_bits = record & 3u;
    char type = type_bits < 3 ? kTypes[type_bits] : static_cast<char>(in.next());
    unsigned seq = (record & 0x04u) ? in.next() % 64u : endpoint.last_seq;
    bool corrupt = (record & 0x08u) != 0;
    Bytes data;
    if (record & 0x10u)
        data = in.take(in.next());
    if (record & 0x20u) {
        unsigned maxl = in.next() % 95u;
        unsigned high = in.next() % 95u;
        unsigned maxlx = high * 95u + in.next() % 95u;
        data = kermit_test::init_params(maxl, maxlx);
    }
    return kermit_test::reply(type, seq, data, corrupt);
}

void restart(Kermit* kermit, Endpoint& endpoint) {
    kermit_reset_state(kermit);
    endpoint.position = 0;
    endpoint.last_sent.clear();
    kermit_start(kermit, 2);
}

void run(Input& in, Endpoint& endpoint) {
    Kermit* kermit = kermit_alloc(&kIo, &endpoint);
    kermit_start(kermit, 2);
    while (!in.empty()) {
        uint8_t record = in.next();
        if (record == 0xFF) {
            restart(kermit, endpoint);
            continue;
        }
        Bytes bytes =
            (record & 0x80u) ? in.take((record & 0x7Fu) % 32u + 1u) : next_reply(in, record, endpoint);
        if (bytes.empty())
            continue;
        bool fed = kermit_feed_serial_data(kermit, bytes.data(), bytes.size());
        if (fed && !kermit_is_active(kermit) && endpoint.received != endpoint.file)
            __builtin_trap(); // a transfer reported whole that is not
        if (!fed || !kermit_is_active(kermit))
            restart(kermit, endpoint);
    }
    kermit_free(kermit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Endpoint endpoint;
    uint8_t file = in.next();
    endpoint.file.resize((file & 0x3Fu) * 150u);
    for (size_t i = 0; i < endpoint.file.size() && !(file & 0x40u); ++i)
        endpoint.file[i] = static_cast<uint8_t>(i * 131 + i / 7);
    endpoint.read_fails = (file & 0x80u) != 0;
    endpoint.short_send = in.next();
    vtest::VirtualBoard board;
    vstm32::RunResult result = board.run_kernel_test([&] { run(in, endpoint); }, 60);
    // A fatal check on what the receiver sent, or a loop that never ends, is a finding.
    if (result.end != vstm32::RunEnd::Finished)
        __builtin_trap();
    return 0;
}

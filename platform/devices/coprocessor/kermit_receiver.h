#pragma once
// The receiving end of a Kermit file transfer as a serial bootloader runs it: type-1 block check, '#' control
// prefix, no eighth-bit prefix, normal and extended-length packets, one ACK per packet. It answers Send-Init
// with its own MAXL and MAXLX and keeps the file it received.
//
// It holds the sender to the protocol: Send-Init, file header, data, end of file and break in that order,
// with sequence numbers counting on by one modulo 64. A repeat of the packet it acknowledged last gets that
// ACK again and its data is not kept twice; a skipped number, a bad block check or a length it cannot take
// gets a NAK for the packet it expects; a packet of the wrong kind for the moment ends the transfer with an
// error packet. Each of these is recorded as a violation. Fault knobs make it misbehave on chosen packets.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vdev {

struct KermitReceiverFaults {
    std::optional<unsigned> nak_packet;           // answer the Nth packet (counted from 0) once with a NAK
    std::optional<unsigned> corrupt_check_packet; // answer the Nth packet with a wrong check character
    std::optional<unsigned> wrong_seq_packet;     // acknowledge the Nth packet with another sequence number
    std::optional<unsigned> stall_packet;         // stop answering from the Nth packet on
};

class KermitReceiver {
  public:
    explicit KermitReceiver(unsigned maxl = 94, unsigned maxlx = 9024) : maxl_(maxl), maxlx_(maxlx) {}

    // Takes one received byte; returns the reply to send, if a whole packet came in.
    std::optional<std::vector<uint8_t>> feed(uint8_t byte);
    bool done() const { return done_; }
    bool failed() const { return failed_; }
    const std::string& file_name() const { return file_name_; }
    const std::vector<uint8_t>& file() const { return file_; }
    unsigned packets() const { return packets_; }
    unsigned largest_data_field() const { return largest_data_; }
    // What the sender did against the protocol, in order.
    const std::vector<std::string>& violations() const { return violations_; }
    std::function<void(const std::string&)> on_violation;
    KermitReceiverFaults faults;

    static uint8_t block_check(const uint8_t* bytes, size_t length);

  private:
    // What the receiver takes next.
    enum class Phase { SendInit, FileHeader, FileData, Break, Done };

    std::vector<uint8_t> reply(char type, uint8_t seq, const std::vector<uint8_t>& data, bool corrupt);
    std::optional<std::vector<uint8_t>> on_packet(const std::vector<uint8_t>& packet);
    std::optional<std::vector<uint8_t>> process(char type, uint8_t seq, const std::vector<uint8_t>& data);
    std::optional<std::vector<uint8_t>> accept(char type, uint8_t seq, const std::vector<uint8_t>& data);
    bool takes(char type) const;
    std::vector<uint8_t> decode(const std::vector<uint8_t>& data) const;
    std::vector<uint8_t> refuse(const std::string& violation);
    void violation(const std::string& text);

    unsigned maxl_;
    unsigned maxlx_;
    std::vector<uint8_t> packet_;
    bool in_packet_ = false;
    bool done_ = false;
    bool failed_ = false;
    bool nak_sent_ = false;
    unsigned packets_ = 0;
    unsigned largest_data_ = 0;
    Phase phase_ = Phase::SendInit;
    uint8_t expected_seq_ = 0;
    std::optional<std::vector<uint8_t>> last_ack_;
    std::string file_name_;
    std::vector<uint8_t> file_;
    std::vector<std::string> violations_;
};

} // namespace vdev

#pragma once
// The receiving end of a Kermit file transfer as a serial bootloader runs it: type-1 block check, '#' control
// prefix, no eighth-bit prefix, normal and extended-length packets, one ACK per packet. It answers Send-Init
// with its own MAXL and MAXLX and keeps the file it received. Fault knobs make it misbehave on chosen
// packets.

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
    KermitReceiverFaults faults;

    static uint8_t block_check(const uint8_t* bytes, size_t length);

  private:
    std::vector<uint8_t> reply(char type, uint8_t seq, const std::vector<uint8_t>& data, bool corrupt);
    std::optional<std::vector<uint8_t>> process(char type, uint8_t seq, const std::vector<uint8_t>& data);
    std::vector<uint8_t> decode(const std::vector<uint8_t>& data) const;

    unsigned maxl_;
    unsigned maxlx_;
    std::vector<uint8_t> packet_;
    bool in_packet_ = false;
    bool done_ = false;
    bool failed_ = false;
    bool nak_sent_ = false;
    unsigned packets_ = 0;
    unsigned largest_data_ = 0;
    std::string file_name_;
    std::vector<uint8_t> file_;
};

} // namespace vdev

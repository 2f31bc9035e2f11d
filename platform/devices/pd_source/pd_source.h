#pragma once
// A USB Power Delivery source on the far end of the USB-C cable: it shows its Rp level on one CC line,
// switches VBUS, sends its Source_Capabilities until they are acknowledged, answers a Request with Accept,
// the voltage transition and PS_RDY (or Reject), acknowledges every message with a GoodCRC that echoes its
// MessageID, retries its own messages when no GoodCRC comes, and performs Hard Resets either way (VBUS to
// 0 V and back to 5 V). Named profiles set what it offers; knobs make it reject requests, ask for the
// sink's capabilities, send other messages, frames of any bytes or a Hard Reset, or break the CRC of a
// chosen message. A frame from the sink with a bad CRC is not acknowledged.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/pd_source/pd_message.h"
#include "platform/stm32u5/ucpd/pd_wire.h"

namespace vdev {

struct SourceProfile {
    std::string name;
    uint8_t rp_state =
        0; // what the sink's detector reads: 1 default USB, 2 1.5 A, 3 3.0 A; 0 nothing plugged
    bool speaks_pd = false;
    std::vector<pd::SourcePdo> pdos;
};
// "none" (nothing plugged), "5v", "5-9-15v", "pps" (5 V, 9 V and 3.3-11 V PPS, 3 A each), "silent" (1.5 A
// on CC, 5 V, never a PD message).
std::optional<SourceProfile> source_profile(std::string_view name);

class PdSource : public vstm32::PdPartner {
  public:
    using Picoseconds = vstm32::Picoseconds;
    static constexpr Picoseconds kFirstCapsDelay = 150 * vstm32::kPicosPerMilli;
    static constexpr Picoseconds kCapsInterval = 150 * vstm32::kPicosPerMilli;
    static constexpr Picoseconds kCrcReceive = vstm32::kPicosPerMilli;
    static constexpr Picoseconds kReplyTurnaround = 150 * vstm32::kPicosPerMicro;
    static constexpr Picoseconds kSenderResponse = 27 * vstm32::kPicosPerMilli;
    static constexpr Picoseconds kTransition = 30 * vstm32::kPicosPerMilli;
    static constexpr Picoseconds kPpsTimeout = 15 * vstm32::kPicosPerSecond;
    static constexpr Picoseconds kHardResetVbusOff = 30 * vstm32::kPicosPerMilli;
    static constexpr Picoseconds kRecover = 800 * vstm32::kPicosPerMilli;
    static constexpr unsigned kCapsCount = 50;

    PdSource(vstm32::VirtualClock& clock, vstm32::PdPort& port, SourceProfile profile,
             pd::Revision revision = pd::Revision::Pd30, unsigned cc_line = 1);
    ~PdSource() override;
    PdSource(const PdSource&) = delete;
    PdSource& operator=(const PdSource&) = delete;

    void plug();
    void unplug();
    void plug_at(Picoseconds when);
    void unplug_at(Picoseconds when);
    // VBUS as the source drives it (0 when off); the board feeds it to the charger.
    std::function<void(double mv)> on_vbus;

    // Knobs.
    bool reject_requests = false;
    // That message (its type, and whether it is a data message) goes out with a wrong CRC, `times` times.
    struct CrcFault {
        uint8_t type;
        bool data;
        unsigned times = 1;
    };
    std::optional<CrcFault> corrupt_crc;
    // One SOP frame of exactly these bytes, with a good CRC, whatever its header says; not retried.
    void send_raw(std::vector<uint8_t> bytes);
    void send_control(uint8_t type);
    void send_data(uint8_t type, std::vector<uint32_t> objects);
    void send_hard_reset();

    // Test face.
    struct Contract {
        unsigned position;
        uint32_t mv;
        uint32_t ma;
        bool pps;
    };
    const std::optional<Contract>& contract() const { return contract_; }
    double vbus_mv() const { return vbus_mv_; }
    struct Exchange {
        Picoseconds time;
        bool from_source;
        vstm32::PdFrame frame;
    };
    const std::vector<Exchange>& exchanges() const { return exchanges_; }
    std::vector<std::string> errors; // what the sink did against the protocol
    unsigned hard_resets_received = 0;
    unsigned hard_resets_sent = 0;
    std::vector<uint32_t> sink_capabilities;
    const SourceProfile& profile() const { return profile_; }

    void frame_from_chip(const vstm32::PdFrame& frame) override;

  private:
    enum class State { Detached, Negotiating, Ready, HardReset, Disabled };
    struct Outgoing {
        pd::Message message;
        std::function<void()> on_ack;
        std::function<void()> on_fail;
        unsigned retries = 0;
    };
    void set_vbus(double mv);
    void send(uint8_t type, bool data, std::vector<uint32_t> objects, std::function<void()> on_ack,
              std::function<void()> on_fail);
    void attempt();
    void put_on_wire(const vstm32::PdFrame& frame);
    vstm32::PdFrame with_crc_fault(vstm32::PdFrame frame);
    void acknowledge(const pd::Header& header);
    void handle(const pd::Message& message);
    void send_capabilities();
    void evaluate_request(uint32_t rdo);
    void hard_reset(bool sent_by_us);
    void after_hard_reset();
    std::vector<uint32_t> offered_objects() const;
    vstm32::VirtualClock::EventId at(Picoseconds delay, std::function<void()> action);
    void cancel(vstm32::VirtualClock::EventId& id);
    void cancel_all();

    vstm32::VirtualClock& clock_;
    vstm32::PdPort& port_;
    SourceProfile profile_;
    pd::Revision revision_;
    unsigned cc_line_;
    State state_ = State::Detached;
    double vbus_mv_ = 0;
    uint8_t tx_id_ = 0;
    int last_rx_id_ = -1;
    unsigned caps_sent_ = 0;
    std::optional<Outgoing> outgoing_;
    std::optional<Contract> contract_;
    vstm32::VirtualClock::EventId crc_timer_ = 0, response_timer_ = 0, pps_timer_ = 0;
    std::map<uint64_t, vstm32::VirtualClock::EventId> events_; // not yet due
    uint64_t next_token_ = 0;
    std::vector<vstm32::VirtualClock::EventId> cable_events_;
    std::vector<Exchange> exchanges_;
};

} // namespace vdev

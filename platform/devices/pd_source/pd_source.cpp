/*
 * Plays the source end of a Power Delivery link on a virtual clock. Outgoing messages go through
 * send() and attempt(), which keep one message pending until its GoodCRC arrives or its retries
 * run out. Incoming frames are recorded, checked, acknowledged and then handed to handle() after a
 * delay, so that the GoodCRC leaves before any reply. Protocol steps are callbacks scheduled
 * through at(), which lets a hard reset or an unplug cancel them together. A contract counts as
 * made once the sink has acknowledged PS_RDY.
 */
#include "platform/devices/pd_source/pd_source.h"

namespace vdev {
namespace {

using vstm32::PdFrame;
using vstm32::PdOrderedSet;
using EventId = vstm32::VirtualClock::EventId;

std::string text(const char* what, unsigned a, unsigned b) {
    return std::string(what) + " " + std::to_string(a) + " (expected " + std::to_string(b) + ")";
}

} // namespace

// The order of the objects matters, because a Request names its object by position. An unknown
// name gives nullopt, while "none" is a valid profile whose Rp level of 0 turns plug() into a
// no-op.
std::optional<SourceProfile> source_profile(std::string_view name) {
    using pd::fixed_pdo;
    if (name == "none")
        return SourceProfile{"none", 0, false, {}};
    if (name == "5v")
        return SourceProfile{"5v", 3, true, {fixed_pdo(5000, 3000)}};
    if (name == "5-9-15v")
        return SourceProfile{
            "5-9-15v", 3, true, {fixed_pdo(5000, 3000), fixed_pdo(9000, 3000), fixed_pdo(15000, 3000)}};
    if (name == "pps")
        return SourceProfile{
            "pps", 3, true, {fixed_pdo(5000, 3000), fixed_pdo(9000, 3000), pd::pps_apdo(3300, 11000, 3000)}};
    if (name == "silent")
        return SourceProfile{"silent", 2, false, {}};
    return std::nullopt;
}

PdSource::PdSource(vstm32::VirtualClock& clock, vstm32::PdPort& port, SourceProfile profile,
                   pd::Revision revision, unsigned cc_line)
    : clock_(clock), port_(port), profile_(std::move(profile)), revision_(revision), cc_line_(cc_line) {}

// Scheduled callbacks hold a pointer to this object, so protocol and cable events must both be
// cancelled before it goes away.
PdSource::~PdSource() {
    cancel_all();
    for (EventId id : cable_events_)
        clock_.cancel(id);
}

// The callback needs a key to remove its own entry, but the clock hands out the event id only
// after taking the callback, hence the separate token. The entry goes before the action runs, so
// an action that calls cancel_all() does not cancel the event it is running in.
EventId PdSource::at(Picoseconds delay, std::function<void()> action) {
    uint64_t token = next_token_++;
    EventId id = clock_.schedule_in(delay, [this, token, action = std::move(action)] {
        events_.erase(token);
        action();
    });
    events_[token] = id;
    return id;
}

void PdSource::cancel(EventId& id) {
    clock_.cancel(id);
    id = 0;
}

// Drops the pending message without running its on_fail, so cancelling cannot itself start a hard
// reset.
void PdSource::cancel_all() {
    for (auto [token, id] : events_)
        clock_.cancel(id);
    events_.clear();
    crc_timer_ = response_timer_ = pps_timer_ = 0;
    outgoing_.reset();
}

void PdSource::set_vbus(double mv) {
    vbus_mv_ = mv;
    if (on_vbus)
        on_vbus(mv);
}

// --- attach and detach ----------------------------------------------------------------------------------

void PdSource::plug() {
    if (profile_.rp_state == 0 || state_ != State::Detached)
        return;
    port_.attach_partner(this, cc_line_);
    port_.set_cc_states(cc_line_ == 1 ? profile_.rp_state : 0, cc_line_ == 2 ? profile_.rp_state : 0);
    set_vbus(5000);
    state_ = profile_.speaks_pd ? State::Negotiating : State::Disabled;
    if (profile_.speaks_pd)
        at(kFirstCapsDelay, [this] { send_capabilities(); });
}

void PdSource::unplug() {
    if (state_ == State::Detached)
        return;
    cancel_all();
    port_.attach_partner(nullptr, 0);
    port_.set_cc_states(0, 0);
    set_vbus(0);
    contract_.reset();
    state_ = State::Detached;
    tx_id_ = 0;
    // No MessageID equals -1, so the first message after the next plug is never mistaken for a
    // retry.
    last_rx_id_ = -1;
    caps_sent_ = 0;
}

// Cable events outlive the protocol's timers, which every reset cancels.
void PdSource::plug_at(Picoseconds when) {
    cable_events_.push_back(clock_.schedule_at(when, [this] { plug(); }));
}

void PdSource::unplug_at(Picoseconds when) {
    cable_events_.push_back(clock_.schedule_at(when, [this] { unplug(); }));
}

// --- sending ----------------------------------------------------------------------------------------------

void PdSource::put_on_wire(const PdFrame& frame) {
    exchanges_.push_back({clock_.now(), true, frame});
    port_.frame_to_chip(frame); // a frame lost on a busy wire is simply not acknowledged
}

// Breaks the CRC of the frame when the knob names its message.
PdFrame PdSource::with_crc_fault(PdFrame frame) {
    pd::Message message;
    // Each matching transmission uses up one of the times, retries included. At revision 3.0,
    // times = 1 spoils the first try and lets the retry through, while times = 3 spoils all three
    // tries and makes the message fail.
    if (!corrupt_crc || corrupt_crc->times == 0 || !pd::decode(frame, message))
        return frame;
    bool data = message.header.objects > 0;
    if (message.header.type != corrupt_crc->type || data != corrupt_crc->data)
        return frame;
    --corrupt_crc->times;
    frame.crc ^= 0x00010000;
    return frame;
}

// Bypasses outgoing_, so the MessageID counter does not move, and a GoodCRC for these bytes is
// ignored when no other message is pending.
void PdSource::send_raw(std::vector<uint8_t> bytes) {
    put_on_wire(vstm32::pd_frame(PdOrderedSet::Sop, std::move(bytes)));
}

void PdSource::send(uint8_t type, bool data, std::vector<uint32_t> objects, std::function<void()> on_ack,
                    std::function<void()> on_fail) {
    pd::Message message;
    // The object count stays 0 here because encode() fills it in from the payload.
    message.header = {type, true, static_cast<uint8_t>(revision_), true, tx_id_, 0, false};
    message.objects = data ? std::move(objects) : std::vector<uint32_t>{};
    outgoing_ = Outgoing{std::move(message), std::move(on_ack), std::move(on_fail), 0};
    attempt();
}

void PdSource::attempt() {
    PdFrame frame = with_crc_fault(pd::encode(outgoing_->message));
    put_on_wire(frame);
    // The wait covers the frame's own time on the wire plus the time allowed for the GoodCRC.
    // Retries keep the same MessageID, so the receiver can tell them from new messages.
    crc_timer_ = at(vstm32::pd_frame_time(frame) + kCrcReceive, [this] {
        crc_timer_ = 0;
        unsigned retries = revision_ == pd::Revision::Pd30 ? 2 : 3;
        if (outgoing_->retries < retries) {
            ++outgoing_->retries;
            attempt();
            return;
        }
        // The callback is moved out and outgoing_ cleared first, because on_fail may send another
        // message or start a hard reset, and both change outgoing_.
        auto on_fail = std::move(outgoing_->on_fail);
        outgoing_.reset();
        if (on_fail)
            on_fail();
    });
}

void PdSource::send_control(uint8_t type) {
    send(type, false, {}, nullptr, [this] { hard_reset(true); });
}

void PdSource::send_data(uint8_t type, std::vector<uint32_t> objects) {
    send(type, true, std::move(objects), nullptr, [this] { hard_reset(true); });
}

std::vector<uint32_t> PdSource::offered_objects() const {
    std::vector<uint32_t> objects;
    // evaluate_request() applies the same filter and must stay in step with it, or positions would
    // point at other objects. With the "pps" profile at revision 2.0, two objects are offered and
    // position 3 is invalid.
    for (const pd::SourcePdo& pdo : profile_.pdos)
        if (!pdo.pps || revision_ == pd::Revision::Pd30) // programmable supplies came with revision 3.0
            objects.push_back(pdo.encode());
    return objects;
}

void PdSource::send_capabilities() {
    state_ = State::Negotiating;
    ++caps_sent_;
    send(
        pd::SourceCapabilities, true, offered_objects(),
        [this] {
            // The count restarts so that a later round of capabilities has its full number of
            // tries again.
            caps_sent_ = 0;
            response_timer_ = at(kSenderResponse, [this] {
                response_timer_ = 0;
                errors.push_back("no Request within the sender response time");
                hard_reset(true);
            });
        },
        [this] {
            // The count was raised before sending, so the 50th unacknowledged round is the last
            // one. One round includes the retries made by attempt().
            if (caps_sent_ < kCapsCount)
                at(kCapsInterval, [this] { send_capabilities(); });
            else
                state_ = State::Disabled; // no PD partner: Type-C current only, until a Hard Reset
        });
}

// --- receiving --------------------------------------------------------------------------------------------

void PdSource::frame_from_chip(const PdFrame& frame) {
    if (state_ == State::Detached)
        return;
    // Recorded before any check, so the log also holds frames with a bad CRC and those that get no
    // answer.
    exchanges_.push_back({clock_.now(), false, frame});
    if (!profile_.speaks_pd)
        return;
    // A Hard Reset is an ordered set without message bytes, so it has to be recognised before the
    // CRC and header checks.
    if (frame.set == PdOrderedSet::HardReset) {
        ++hard_resets_received;
        hard_reset(false);
        return;
    }
    if (frame.set != PdOrderedSet::Sop || state_ == State::HardReset || !vstm32::pd_crc_ok(frame))
        return;
    pd::Message message;
    if (!pd::decode(frame, message)) {
        errors.push_back("frame shorter than its header");
        return;
    }
    const pd::Header& h = message.header;
    if (h.power_role_source || h.data_role_dfp)
        errors.push_back("message with source or DFP roles from the sink");
    // GoodCRC and Source_Capabilities share type 1. The object count of 0 is what marks the
    // control message.
    if (h.type == pd::GoodCrc && h.objects == 0 && !h.extended) {
        if (!outgoing_)
            return;
        // A GoodCRC with another id leaves the timer running, so the pending message is still
        // retried.
        if (h.message_id != tx_id_) {
            errors.push_back(text("GoodCRC MessageID", h.message_id, tx_id_));
            return;
        }
        cancel(crc_timer_);
        // The id moves on before on_ack runs, since on_ack may send the next message at once.
        // After 7 it wraps to 0.
        tx_id_ = (tx_id_ + 1) % 8;
        auto on_ack = std::move(outgoing_->on_ack);
        outgoing_.reset();
        if (on_ack)
            on_ack();
        return;
    }
    // Retries are acknowledged too, because the sink repeats a message when our GoodCRC did not
    // reach it. The id check below keeps the repeat from being handled twice.
    acknowledge(h);
    if (h.message_id == last_rx_id_)
        return; // a retry of what we already took
    last_rx_id_ = h.message_id;
    // Waits out the turnaround before the GoodCRC, the length of its two-byte frame and one more
    // turnaround, so a reply does not collide with it.
    at(kReplyTurnaround + vstm32::pd_frame_time(PdFrame{PdOrderedSet::Sop, {0, 0}}) + kReplyTurnaround,
       [this, message] { handle(message); });
}

// Does not use send(), because a GoodCRC is neither acknowledged nor retried and carries the
// received id instead of our own.
void PdSource::acknowledge(const pd::Header& header) {
    pd::Message good_crc;
    good_crc.header = {pd::GoodCrc, true, static_cast<uint8_t>(revision_), true, header.message_id, 0, false};
    at(kReplyTurnaround, [this, good_crc] { put_on_wire(with_crc_fault(pd::encode(good_crc))); });
}

void PdSource::handle(const pd::Message& message) {
    const pd::Header& h = message.header;
    // While one of our messages awaits its GoodCRC, an incoming message has been acknowledged but
    // is not acted on.
    if (h.extended || outgoing_)
        return;
    if (h.objects == 0) {
        switch (h.type) {
        case pd::GetSourceCap:
            send_capabilities();
            break;
        case pd::SoftReset:
            send(
                pd::Accept, false, {}, [this] { send_capabilities(); }, [this] { hard_reset(true); });
            break;
        case pd::GetSinkCap:
            // No callbacks are given, so a refusal that is never acknowledged has no further
            // effect.
            send(revision_ == pd::Revision::Pd30 ? pd::NotSupported : pd::Reject, false, {}, nullptr,
                 nullptr);
            break;
        default:
            break; // Accept, Reject, Not_Supported and the like answer our own messages
        }
        return;
    }
    if (h.type == pd::Request && !message.objects.empty())
        evaluate_request(message.objects[0]);
    else if (h.type == pd::SinkCapabilities)
        sink_capabilities = message.objects;
}

void PdSource::evaluate_request(uint32_t rdo) {
    // The Request ends the wait that began when the capabilities were acknowledged, and the
    // deadline for renewing a PPS contract.
    cancel(response_timer_);
    cancel(pps_timer_);
    std::vector<pd::SourcePdo> offered;
    for (const pd::SourcePdo& pdo : profile_.pdos)
        if (!pdo.pps || revision_ == pd::Revision::Pd30)
            offered.push_back(pdo);
    pd::RequestObject r = pd::decode_request(rdo);
    bool valid = r.position >= 1 && r.position <= offered.size();
    Contract next{};
    if (valid) {
        const pd::SourcePdo& pdo = offered[r.position - 1];
        if (pdo.pps) {
            // A programmable supply must be asked for a voltage within its range and becomes the
            // requested voltage. A fixed supply has just its current checked and takes the voltage
            // from the offer.
            valid = r.pps_mv >= pdo.min_mv && r.pps_mv <= pdo.max_mv && r.pps_ma <= pdo.max_ma;
            next = {r.position, r.pps_mv, r.pps_ma, true};
        } else {
            valid = r.fixed_operating_ma <= pdo.max_ma;
            next = {r.position, pdo.max_mv, r.fixed_operating_ma, false};
        }
    } else {
        errors.push_back(text("Request for object", r.position, static_cast<unsigned>(offered.size())));
    }
    if (!valid || reject_requests) {
        send(pd::Reject, false, {}, nullptr, [this] { hard_reset(true); });
        return;
    }
    send(
        pd::Accept, false, {},
        [this, next] {
            // The voltage changes 30 ms after the sink acknowledged Accept, and PS_RDY follows at
            // once. Until PS_RDY is acknowledged, contract() still shows the earlier state.
            at(kTransition, [this, next] {
                set_vbus(next.mv);
                send(
                    pd::PsRdy, false, {},
                    [this, next] {
                        contract_ = next;
                        state_ = State::Ready;
                        if (next.pps)
                            pps_timer_ = at(kPpsTimeout, [this] {
                                pps_timer_ = 0;
                                errors.push_back("PPS contract not renewed in time");
                                hard_reset(true);
                            });
                    },
                    [this] { hard_reset(true); });
            });
        },
        [this] { hard_reset(true); });
}

// --- hard reset -------------------------------------------------------------------------------------------

void PdSource::send_hard_reset() {
    hard_reset(true);
}

void PdSource::hard_reset(bool sent_by_us) {
    if (state_ == State::Detached)
        return;
    // Old timers must go before the new ones are scheduled, otherwise a retry or timeout from
    // before the reset could fire in the middle of it.
    cancel_all();
    state_ = State::HardReset;
    contract_.reset();
    if (sent_by_us) {
        ++hard_resets_sent;
        put_on_wire(PdFrame{PdOrderedSet::HardReset, {}});
    }
    // Counted from the reset, VBUS drops after 30 ms, returns after 830 ms, and the first
    // capabilities follow at 980 ms.
    at(kHardResetVbusOff, [this] {
        set_vbus(0);
        at(kRecover, [this] { after_hard_reset(); });
    });
}

void PdSource::after_hard_reset() {
    set_vbus(5000);
    tx_id_ = 0;
    last_rx_id_ = -1;
    caps_sent_ = 0;
    state_ = profile_.speaks_pd ? State::Negotiating : State::Disabled;
    if (profile_.speaks_pd)
        at(kFirstCapsDelay, [this] { send_capabilities(); });
}

} // namespace vdev

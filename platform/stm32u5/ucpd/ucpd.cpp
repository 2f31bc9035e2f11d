/*
 * Models the controller as registers plus timed steps on the virtual clock. Register writes and
 * frames from the partner start an action, after() schedules its next step, and update() turns the
 * status flags into the interrupt line and the DMA requests. Both directions share one wire, so a
 * transmission and a reception exclude each other. A received frame goes from its ordered set
 * through its bytes to end_receive(); a sent one collects bytes from TXDR until end_transmit().
 */
#include "platform/stm32u5/ucpd/ucpd.h"

namespace vstm32 {
namespace {

// Leaves out TXIS, RXNE and RXERR, so a write to ICR cannot clear them.
constexpr uint32_t kIcrMask = (0x3Fu << 1) | (0xFu << 9) | (1u << 14) | (1u << 15) | (1u << 20);
// RXERR (bit 13) is absent: it raises no interrupt of its own and is seen with RXMSGEND.
constexpr uint32_t kInterruptMask = 0x7Fu | (0x1Fu << 8) | (1u << 14) | (1u << 15) | (1u << 20);
constexpr uint32_t kVstateMask = 0xFu << Ucpd::SrVstateCc1Shift;

// RXORDSETEN bit of an incoming ordered set, and the RX_ORDSETR code it reports.
int enable_bit(PdOrderedSet set) {
    switch (set) {
    case PdOrderedSet::Sop:
        return 0;
    case PdOrderedSet::SopPrime:
        return 1;
    case PdOrderedSet::SopDoublePrime:
        return 2;
    case PdOrderedSet::HardReset:
        return 3;
    case PdOrderedSet::CableReset:
        return 4;
    default:
        return -1;
    }
}
uint32_t received_code(PdOrderedSet set) {
    switch (set) {
    case PdOrderedSet::SopPrime:
        return 1;
    case PdOrderedSet::SopDoublePrime:
        return 2;
    case PdOrderedSet::CableReset:
        return 5;
    default:
        return 0;
    }
}
PdOrderedSet transmit_set(uint32_t ordset) {
    switch (ordset & 0xFFFFFu) {
    case Ucpd::kOrderedSetSop:
        return PdOrderedSet::Sop;
    case Ucpd::kOrderedSetSopPrime:
        return PdOrderedSet::SopPrime;
    case Ucpd::kOrderedSetSopDoublePrime:
        return PdOrderedSet::SopDoublePrime;
    case Ucpd::kOrderedSetCableReset:
        return PdOrderedSet::CableReset;
    default:
        return PdOrderedSet::Unknown;
    }
}

} // namespace

Ucpd::Ucpd(Machine& machine) : RegisterBlock(machine, "UCPD1") {
    for (uint32_t offset = Cfgr1; offset <= RxOrdextr2; offset += 4)
        declare(offset);
}

void Ucpd::reset() {
    // Pending steps go first, or an old frame would end in the freshly reset registers. The CC
    // levels and the partner are kept.
    for (auto* id : {&detect_event_, &tx_event_, &rx_event_}) {
        machine().clock().cancel(*id);
        *id = 0;
    }
    tx_busy_ = rx_busy_ = rx_listening_ = false;
    reported_ = {-1, -1};
    RegisterBlock::reset();
    update();
}

// Runs step after delay in place of whatever id still had pending. id is cleared before step runs,
// so a step can schedule its successor under the same id, and update() then publishes the flags it
// set. id is captured by reference and has to outlive the event.
Picoseconds Ucpd::after(Picoseconds delay, std::function<void()> step, VirtualClock::EventId& id) {
    machine().clock().cancel(id);
    id = machine().clock().schedule_in(delay, [this, step = std::move(step), &id] {
        id = 0;
        step();
        update();
    });
    return delay;
}

bool Ucpd::detector_on(unsigned line) const {
    unsigned disable = line == 1 ? CrCc1TcDis : CrCc2TcDis;
    return enabled() && (reg(Cr) & (1u << (CrCcEnableShift + line - 1))) && !(reg(Cr) & (1u << disable));
}

void Ucpd::set_flag(unsigned bit, bool on) {
    set_reg(Sr, on ? reg(Sr) | (1u << bit) : reg(Sr) & ~(1u << bit));
}

// Has to follow a change of SR, IMR, the DMA enables or the CC levels. VSTATE is rebuilt from cc_
// and reads 0 for a line that is not enabled; state 2 on CC1 gives 2 << 16 = 0x20000.
void Ucpd::update() {
    uint32_t vstate = 0;
    for (unsigned line = 1; line <= 2; ++line)
        if (enabled() && (reg(Cr) & (1u << (CrCcEnableShift + line - 1))))
            vstate |= uint32_t{cc_[line - 1]} << (line == 1 ? SrVstateCc1Shift : SrVstateCc2Shift);
    set_reg(Sr, (reg(Sr) & ~kVstateMask) | vstate);
    machine().set_irq_line(kIrq, reg(Sr) & reg(Imr) & kInterruptMask);
    if (dma_) {
        dma_->set_request(kDmaRequestTx, flag(SrTxis) && (reg(Cfgr1) & (1u << Cfgr1TxDmaEn)));
        dma_->set_request(kDmaRequestRx, flag(SrRxne) && (reg(Cfgr1) & (1u << Cfgr1RxDmaEn)));
    }
}

// --- Type-C detection -----------------------------------------------------------------------------------

void Ucpd::set_cc_states(uint8_t cc1, uint8_t cc2) {
    cc_ = {static_cast<uint8_t>(cc1 & 3u), static_cast<uint8_t>(cc2 & 3u)};
    schedule_detection();
    update();
}

void Ucpd::schedule_detection() {
    // A pending check is not pushed back: changes at 0 and 0.6 ms are both covered by the check at
    // 1 ms.
    if (detect_event_)
        return;
    after(
        kDetectorDebounce, [this] { detect(); }, detect_event_);
}

// A detector that is off leaves reported_ alone, so a state that differs once it is on again is
// still signalled. The initial -1 equals no state, which makes the first check raise an event.
void Ucpd::detect() {
    for (unsigned line = 1; line <= 2; ++line) {
        if (!detector_on(line) || reported_[line - 1] == cc_[line - 1])
            continue;
        reported_[line - 1] = cc_[line - 1];
        set_flag(line == 1 ? SrTypeCEvt1 : SrTypeCEvt2);
    }
}

// --- transmission ---------------------------------------------------------------------------------------

void Ucpd::start_transmit(bool hard_reset) {
    // A send on a busy wire is dropped, not queued, and a Hard Reset does not interrupt the frame
    // either.
    if (tx_busy_ || rx_busy_) {
        ++discarded_sends;
        set_flag(hard_reset ? SrHrstDisc : SrTxMsgDisc);
        return;
    }
    tx_busy_ = true;
    tx_hard_reset_ = hard_reset;
    tx_bytes_.clear();
    tx_size_ = hard_reset ? 0 : reg(TxPayszr) & 0x3FFu;
    tx_set_ = hard_reset ? PdOrderedSet::HardReset : transmit_set(reg(TxOrdsetr));
    set_flag(SrTxis, tx_size_ > 0);
    // Serves just to compute the duration: two payload bytes take 84 + 20 + 45 = 149 bit times,
    // about 497 us, and TXDR has to get both by then.
    PdFrame frame{tx_set_, std::vector<uint8_t>(tx_size_)};
    after(
        pd_frame_time(frame), [this] { end_transmit(); }, tx_event_);
}

void Ucpd::end_transmit() {
    tx_busy_ = false;
    set_flag(SrTxis, false);
    if (tx_hard_reset_) {
        set_flag(SrHrstSent);
    } else if (tx_bytes_.size() < tx_size_) {
        ++underruns;
        set_flag(SrTxUnd);
        set_flag(SrTxMsgAbt);
        return;
    } else {
        set_flag(SrTxMsgSent);
    }
    PdFrame frame = tx_hard_reset_ ? PdFrame{tx_set_, {}} : pd_frame(tx_set_, tx_bytes_);
    sent.push_back(frame);
    if (partner_ && partner_line_ == selected_line())
        partner_->frame_from_chip(frame);
}

// --- reception ------------------------------------------------------------------------------------------

void Ucpd::attach_partner(PdPartner* partner, unsigned line) {
    partner_ = partner;
    partner_line_ = line;
}

bool Ucpd::frame_to_chip(const PdFrame& frame) {
    if (rx_busy_ || tx_busy_)
        return false;
    rx_busy_ = true;
    rx_frame_ = frame;
    rx_next_ = 0;
    rx_overrun_ = false;
    int bit = enable_bit(frame.set);
    rx_listening_ = enabled() && (reg(Cr) & (1u << CrPhyRxEn)) && partner_line_ == selected_line() &&
                    bit >= 0 && (reg(Cfgr1) & (1u << (Cfgr1RxOrdsetEnShift + bit)));
    if (!rx_listening_) {
        after(
            pd_frame_time(frame), [this] { rx_busy_ = false; }, rx_event_);
        return true;
    }
    ++received;
    after(
        pd_ordered_set_time(),
        [this] {
            if (rx_frame_.set == PdOrderedSet::HardReset || rx_frame_.set == PdOrderedSet::CableReset) {
                rx_busy_ = false;
                set_flag(rx_frame_.set == PdOrderedSet::HardReset ? SrRxHrstDet : SrRxOrdDet);
                return;
            }
            set_reg(RxOrdsetr, received_code(rx_frame_.set));
            set_flag(SrRxOrdDet);
            // The CRC takes 40 line bits and the end of packet 5, so the steps add up to
            // pd_frame_time().
            if (rx_frame_.bytes.empty())
                after(
                    45 * kPdBitTime, [this] { end_receive(); }, rx_event_);
            else
                after(
                    10 * kPdBitTime, [this] { receive_byte(); }, rx_event_);
        },
        rx_event_);
    return true;
}

// Runs every 10 bit times, about 33 us, which is how long RXDR may stay unread before the next
// byte overwrites it.
void Ucpd::receive_byte() {
    if (flag(SrRxne)) {
        rx_overrun_ = true; // the previous byte was not taken in time and is lost
        set_flag(SrRxOvr);
    }
    set_reg(Rxdr, rx_frame_.bytes[rx_next_++]);
    set_flag(SrRxne);
    if (rx_next_ < rx_frame_.bytes.size())
        after(
            10 * kPdBitTime, [this] { receive_byte(); }, rx_event_);
    else
        after(
            45 * kPdBitTime, [this] { end_receive(); }, rx_event_); // CRC and end of packet
}

void Ucpd::end_receive() {
    rx_busy_ = false;
    set_reg(RxPayszr, static_cast<uint32_t>(rx_frame_.bytes.size()));
    // Written for good and bad frames alike, so an error from the previous message does not
    // linger.
    set_flag(SrRxErr, rx_overrun_ || !pd_crc_ok(rx_frame_));
    set_flag(SrRxMsgEnd);
}

// --- registers ------------------------------------------------------------------------------------------

void Ucpd::on_read(uint32_t offset) {
    if (offset == Rxdr && flag(SrRxne)) {
        set_flag(SrRxne, false);
        update();
    }
}

void Ucpd::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    case Cfgr1:
        if (!(old_value & (1u << Cfgr1UcpdEn)) && (new_value & (1u << Cfgr1UcpdEn)))
            reported_ = {-1, -1}; // the detectors report the first state they see
        schedule_detection();
        break;
    case Cr: {
        uint32_t strobes = (1u << CrTxSend) | (1u << CrTxHrst);
        // The send bits are strobes and read back as 0. When both are written, the Hard Reset
        // wins.
        set_reg(Cr, new_value & ~strobes);
        if (enabled() && (new_value & (1u << CrTxHrst)))
            start_transmit(true);
        else if (enabled() && (new_value & (1u << CrTxSend)))
            start_transmit(false);
        schedule_detection();
        break;
    }
    case Icr:
        set_reg(Sr, reg(Sr) & ~(new_value & kIcrMask));
        set_reg(Icr, 0);
        break;
    case Txdr:
        // Bytes beyond the payload size, or without a transmission that wants them, are ignored.
        // The last expected byte lowers TXIS.
        if (tx_busy_ && !tx_hard_reset_ && tx_bytes_.size() < tx_size_) {
            tx_bytes_.push_back(static_cast<uint8_t>(new_value));
            set_flag(SrTxis, tx_bytes_.size() < tx_size_);
        }
        break;
    case Sr:
    case Rxdr:
    case RxOrdsetr:
    case RxPayszr:
        set_reg(offset, old_value); // read only
        break;
    default:
        break;
    }
    update();
}

} // namespace vstm32

/*
 * Models the registers of a USART or LPUART on top of a frame sender and a frame receiver. A write
 * is stored first and then acted on, which may put locked bits back; a read first refreshes the
 * register if it is ISR or RDR. Words go from TDR through the transmit FIFO to the sender, whose
 * end-of-frame callback fetches the next one, and received frames wait in the receive FIFO for
 * RDR. Status is worked out from FIFOs and flags when asked for, so code that changes these calls
 * update_irq() afterwards.
 */
#include "platform/stm32u5/usart/usart.h"

#include <cstdio>

namespace vstm32 {
namespace {

constexpr uint32_t bit(unsigned n) {
    return 1u << n;
}

constexpr uint32_t kPrescalerDivisors[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};

// CR1 bits the block takes only while disabled: M1, M0, OVER8, PCE, PS, WAKE, MME, DEAT, DEDT, FIFOEN.
constexpr uint32_t kCr1Locked = bit(Usart::Cr1M1) | bit(Usart::Cr1M0) | bit(Usart::Cr1Over8) |
                                bit(Usart::Cr1Pce) | bit(Usart::Cr1Ps) | bit(11) | bit(13) | (0x3FFu << 16) |
                                bit(Usart::Cr1Fifoen);
// CR3 bits taken only while disabled: IREN, IRLP, HDSEL, NACK, SCEN, RTSE, CTSE, ONEBIT, OVRDIS, DDRE, DEM,
// DEP, SCARCNT, WUS.
constexpr uint32_t kCr3Locked = bit(1) | bit(2) | bit(3) | bit(4) | bit(5) | bit(8) | bit(9) | bit(11) |
                                bit(12) | bit(13) | bit(14) | bit(15) | (7u << 17) | (3u << 20);
// CR2 bits the block takes while running: LBDIE, ABREN, RTOEN, and ABRMOD while ABREN is clear.
constexpr uint32_t kCr2AbrMode = 3u << Usart::Cr2Abrmod;
constexpr uint32_t kCr2Locked = ~(bit(6) | bit(Usart::Cr2Abren) | bit(23) | kCr2AbrMode);
// Features whose wire behaviour is not modelled: CR2 CLKEN, LINEN, SWAP, RXINV, TXINV, DATAINV, MSBFIRST,
// RTOEN; CR3 IREN, HDSEL, SCEN, RTSE, CTSE, DEM.
constexpr uint32_t kCr2Unmodelled =
    bit(11) | bit(14) | bit(15) | bit(16) | bit(17) | bit(18) | bit(19) | bit(23);
constexpr uint32_t kCr3Unmodelled = bit(1) | bit(3) | bit(5) | bit(8) | bit(9) | bit(14);

} // namespace

Usart::Usart(Machine& machine, const UsartInstance& instance)
    : machine_(machine), instance_(instance), sender_(machine.clock()),
      receiver_(
          machine.clock(),
          [this] {
              // On a low-power instance the OVER8 bit is ignored, here as in divided_bit_time().
              bool over8 = !instance_.low_power && (reg(Cr1) & bit(Cr1Over8));
              return FrameReceiver::Settings{bit_time(), format(), over8 ? 8u : 16u};
          },
          [this](const ReceivedFrame& frame) { receive(frame); }) {}

Usart::~Usart() {
    sender_.abort();
}

void Usart::reset() {
    // Registers are cleared before disable(), so that its update_irq() sees UE clear and drops the
    // interrupt line. The transmitted words and the overrun count survive.
    registers_.fill(0);
    disable();
    remarked_.clear();
}

uint32_t Usart::read(uint32_t offset, unsigned size) {
    uint32_t word = offset & ~3u;
    if (word >= kRegisterCount * 4) {
        unmodelled(word, false);
        return 0;
    }
    on_read(word);
    // A byte read at 0x1D uses the word at 0x1C and returns its bits 8 to 15. Full words skip the
    // mask, because shifting a 32-bit one by 32 is undefined.
    uint32_t value = reg(word) >> (8 * (offset & 3u));
    return size == 4 ? value : value & ((1u << (8 * size)) - 1);
}

void Usart::write(uint32_t offset, uint32_t value, unsigned size) {
    uint32_t word = offset & ~3u;
    if (word >= kRegisterCount * 4) {
        unmodelled(word, true);
        return;
    }
    uint32_t old_value = reg(word);
    uint32_t new_value = value;
    // Narrow writes are merged into the stored word: one byte at 0x0D has shift 8 and mask 0xFF00.
    // RQR and ICR are stored as 0 after each write, so no old request bits come back through the
    // merge.
    if (size < 4) {
        unsigned shift = 8 * (offset & 3u);
        uint32_t mask = ((1u << (8 * size)) - 1) << shift;
        new_value = (old_value & ~mask) | ((value << shift) & mask);
    }
    set_reg(word, new_value);
    on_write(word, old_value, new_value);
}

void Usart::unmodelled(uint32_t offset, bool is_write) {
    char text[96];
    std::snprintf(text, sizeof text, "unmodelled register %s %s+0x%03x", is_write ? "write" : "read",
                  instance_.name, offset);
    if (machine_.strict)
        machine_.end_run(RunCause::Strict, std::string("strict: ") + text);
    if (remarked_.insert(text).second && machine_.report)
        machine_.report(text);
}

void Usart::connect_serial(SerialLine* transmit, SerialLine* receive) {
    sender_.connect(transmit);
    receiver_.connect(receive);
}

Picoseconds Usart::bit_time() const {
    // Asked for every word sent: worked out again only when the divider's inputs change.
    BitTimeInputs inputs{reg(Presc), reg(Brr), reg(Cr1) & bit(Cr1Over8), kernel_clock_hz_};
    // The initial inputs can't match, as the masked OVER8 value is never all ones, so the first
    // call always computes.
    if (inputs != bit_time_inputs_) {
        bit_time_inputs_ = inputs;
        bit_time_ = divided_bit_time();
    }
    return bit_time_;
}

Picoseconds Usart::divided_bit_time() const {
    uint32_t index = reg(Presc) & 0xFu;
    uint64_t prescaler = index < std::size(kPrescalerDivisors) ? kPrescalerDivisors[index] : 256;
    uint32_t brr = reg(Brr);
    // The low-power divider counts 1/256ths of a prescaled clock: the minimum 0x300 is 768 / 256 =
    // 3 clocks per bit.
    if (instance_.low_power) {
        brr &= 0xFFFFFu;
        return brr < 0x300 ? 0 : picos_of_clocks(prescaler * brr, 256 * kernel_clock_hz_);
    }
    brr &= 0xFFFFu;
    if (reg(Cr1) & bit(Cr1Over8)) {
        // With OVER8 the divider is in half clocks and its low three bits are stored one place
        // down. BRR 0x13 gives 0x10 | (3 << 1) = 22, which is 11 prescaled clocks per bit.
        uint64_t divider = (brr & 0xFFF0u) | ((brr & 7u) << 1);
        return divider < 16 ? 0 : picos_of_clocks(prescaler * divider, 2 * kernel_clock_hz_);
    }
    return brr < 16 ? 0 : picos_of_clocks(prescaler * brr, kernel_clock_hz_);
}

FrameFormat Usart::format() const {
    uint32_t cr1 = reg(Cr1);
    FrameFormat format;
    bool m0 = cr1 & bit(Cr1M0), m1 = cr1 & bit(Cr1M1);
    format.word_bits = m1 ? 7 : (m0 ? 9 : 8);
    if (cr1 & bit(Cr1Pce))
        format.parity = (cr1 & bit(Cr1Ps)) ? Parity::Odd : Parity::Even;
    static constexpr unsigned kStopHalfBits[] = {2, 1, 4, 3};
    // STOP codes 0 to 3 stand for 1, 0.5, 2 and 1.5 stop bits, counted here in halves.
    format.stop_half_bits = kStopHalfBits[(reg(Cr2) >> Cr2Stop) & 3u];
    return format;
}

Picoseconds Usart::steady_until(uint32_t offset) const {
    // The status flags move in the sender's and receiver's events, or with accesses; only BUSY follows the
    // clock, rising at a start bit already laid on the line.
    if ((offset & ~3u) != Isr)
        return 0;
    return receiver_.busy_from().value_or(~Picoseconds{0});
}

uint32_t Usart::isr() const {
    uint32_t cr1 = reg(Cr1);
    bool fifo = cr1 & bit(Cr1Fifoen);
    bool on = cr1 & bit(Cr1Ue);
    uint32_t value = 0;
    value |= parity_error_ ? bit(IsrPe) : 0;
    value |= framing_error_ ? bit(IsrFe) : 0;
    value |= noise_ ? bit(IsrNe) : 0;
    value |= overrun_ ? bit(IsrOre) : 0;
    value |= rx_fifo_.empty() ? 0 : bit(IsrRxne);
    value |= transfer_complete_ ? bit(IsrTc) : 0;
    // The word being sent has already left the FIFO, so TXE can be set while a frame is on the
    // line. With FIFO mode off the capacity is one, and TXE then means empty.
    value |= tx_fifo_.size() < fifo_capacity() ? bit(IsrTxe) : 0;
    value |= auto_baud_error_ ? bit(IsrAbre) : 0;
    value |= auto_baud_done_ ? bit(IsrAbrf) : 0;
    value |= receiver_.busy() ? bit(IsrBusy) : 0;
    // The acknowledge flags follow the enable bits at once, with no start-up delay.
    value |= on && (cr1 & bit(Cr1Te)) ? bit(IsrTeack) : 0;
    value |= on && (cr1 & bit(Cr1Re)) ? bit(IsrReack) : 0;
    value |= fifo && tx_fifo_.empty() ? bit(IsrTxfe) : 0;
    value |= fifo && rx_fifo_.size() >= kFifoDepth ? bit(IsrRxff) : 0;
    return value;
}

void Usart::update_irq() {
    uint32_t cr1 = reg(Cr1), status = isr();
    bool errors = status & (bit(IsrFe) | bit(IsrNe) | bit(IsrOre));
    // An overrun raises the interrupt through RXNEIE as well as through EIE, even when the receive
    // FIFO has been emptied.
    bool high = ((cr1 & bit(Cr1Rxneie)) && (status & (bit(IsrRxne) | bit(IsrOre)))) ||
                ((cr1 & bit(Cr1Txeie)) && (status & bit(IsrTxe))) ||
                ((cr1 & bit(Cr1Tcie)) && (status & bit(IsrTc))) ||
                ((cr1 & bit(Cr1Peie)) && (status & bit(IsrPe))) || ((reg(Cr3) & bit(Cr3Eie)) && errors) ||
                ((cr1 & bit(Cr1Txfeie)) && (status & bit(IsrTxfe))) ||
                ((cr1 & bit(Cr1Rxffie)) && (status & bit(IsrRxff)));
    high = high && (cr1 & bit(Cr1Ue));
    // The machine hears only of changes, so calling this again with the same state costs nothing
    // there.
    if (high != irq_line_) {
        irq_line_ = high;
        machine().set_irq_line(instance_.irq, high);
    }
}

void Usart::disable() {
    // Turning the block off drops what is under way and resets the status flags.
    sender_.abort();
    receiver_.set_enabled(false);
    // Cancelling goes together with clearing auto_baud_armed_ below; a flag left set would keep
    // arm_auto_baud() from starting a measurement after the next enable.
    receiver_.cancel_measure();
    tx_fifo_.clear();
    rx_fifo_.clear();
    parity_error_ = framing_error_ = noise_ = overrun_ = false;
    auto_baud_error_ = auto_baud_done_ = auto_baud_armed_ = false;
    // An idle transmitter reads as complete, so TC is set after reset and after every disable.
    transfer_complete_ = true;
    update_irq();
}

// Runs on every CR1 write, whichever bits changed; the arming and transmit steps check their own
// conditions. Words written to TDR before TE was set start to leave here.
void Usart::apply_enables() {
    uint32_t cr1 = reg(Cr1);
    bool on = cr1 & bit(Cr1Ue);
    receiver_.set_enabled(on && (cr1 & bit(Cr1Re)));
    arm_auto_baud();
    transmit_next();
    update_irq();
}

void Usart::arm_auto_baud() {
    // A finished detection, failed or not, blocks another until ABRRQ or a disable clears
    // auto_baud_done_.
    bool wanted = !instance_.low_power && enabled() && (reg(Cr2) & bit(Cr2Abren)) && !auto_baud_done_;
    if (!wanted || auto_baud_armed_)
        return;
    auto_baud_armed_ = true;
    auto mode = static_cast<AutoBaudMode>((reg(Cr2) >> Cr2Abrmod) & 3u);
    receiver_.measure_next(mode, [this](std::optional<Picoseconds> measured) { auto_baud_done(measured); });
}

void Usart::auto_baud_done(std::optional<Picoseconds> measured) {
    auto_baud_armed_ = false;
    auto_baud_done_ = true;
    uint32_t index = reg(Presc) & 0xFu;
    uint64_t prescaler = index < std::size(kPrescalerDivisors) ? kPrescalerDivisors[index] : 256;
    bool over8 = reg(Cr1) & bit(Cr1Over8);
    // This is the inverse of divided_bit_time(): a 10 us bit at 160 MHz with prescaler 1 gives a
    // divider of 1600, or 3200 with OVER8. No measurement gives 0, which falls into the error case
    // below.
    uint64_t divider =
        measured ? clocks_of_picos(*measured * (over8 ? 2 : 1), kernel_clock_hz_) / prescaler : 0;
    if (divider < 16 || divider > 0xFFFF) {
        auto_baud_error_ = true;
    } else {
        // set_reg() goes past the lock on BRR, which applies to bus writes while UE is set. With
        // OVER8 the low nibble is shifted back, so a divider of 22 is stored as 0x13. bit_time()
        // notices the new BRR at its next call.
        set_reg(Brr, over8 ? static_cast<uint32_t>((divider & 0xFFF0u) | ((divider & 0xFu) >> 1))
                           : static_cast<uint32_t>(divider));
    }
    update_irq();
}

void Usart::receive(const ReceivedFrame& frame) {
    bool parity = reg(Cr1) & bit(Cr1Pce);
    // On overrun the new frame is dropped and the waiting words stay. The flag holds until ICR
    // clears it, while the counter grows with each lost frame.
    if (rx_fifo_.size() >= fifo_capacity()) {
        overrun_ = true;
        ++overruns_;
    } else {
        rx_fifo_.push_back({frame.word, parity && frame.parity_error, frame.framing_error, frame.noise});
        // Only a word that lands at the head shows its errors now; those of later words wait until
        // the ones before them are read.
        if (rx_fifo_.size() == 1)
            head_reached();
    }
    update_irq();
}

void Usart::head_reached() {
    // The error flags belong to the word that is now in RDR.
    const Received& head = rx_fifo_.front();
    // Flags are only added here, so an error stays visible after its word is read, until ICR or a
    // disable clears it.
    parity_error_ |= head.parity_error;
    framing_error_ |= head.framing_error;
    noise_ |= head.noise;
}

void Usart::transmit_next() {
    uint32_t cr1 = reg(Cr1);
    if (!(cr1 & bit(Cr1Ue)) || !(cr1 & bit(Cr1Te)) || sender_.busy() || tx_fifo_.empty())
        return;
    Picoseconds bit_time = this->bit_time();
    // The word stays in the FIFO, and the next CR1 or TDR write tries again.
    if (bit_time == 0) {
        remark("transmitter enabled with a baud divider below the minimum");
        return;
    }
    FrameFormat format = this->format();
    uint16_t word = tx_fifo_.front();
    tx_fifo_.pop_front();
    // Recorded as the frame starts and without the parity bit: 0xC1 in an 8-bit word with parity
    // is kept as 0x41.
    transmitted_.push_back(word & ((1u << format.data_bits()) - 1));
    sender_.send(word, format, bit_time, [this] {
        // This test must come before transmit_next(), which takes the next word out of the FIFO.
        // Tested afterwards, an empty FIFO would set TC while the last word is still being sent.
        if (tx_fifo_.empty())
            transfer_complete_ = true;
        transmit_next();
        update_irq();
    });
}

void Usart::on_read(uint32_t offset) {
    if (offset == Isr) {
        set_reg(Isr, isr());
    } else if (offset == Rdr && !rx_fifo_.empty()) {
        // The word is copied to the register before it is popped, so reading RDR with an empty
        // FIFO returns the last word again.
        set_reg(Rdr, rx_fifo_.front().word);
        rx_fifo_.pop_front();
        if (!rx_fifo_.empty())
            head_reached();
        update_irq();
    }
}

void Usart::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    // write() has already stored the new value, so for CR1 the earlier state of UE must come from
    // old_value.
    bool was_on = (offset == Cr1 ? old_value : reg(Cr1)) & bit(Cr1Ue);
    switch (offset) {
    case Cr1:
        if (was_on)
            keep_while_enabled(offset, old_value, new_value, kCr1Locked);
        // disable() clears the FIFOs and flags first; apply_enables() then finds UE clear and
        // starts nothing.
        if (was_on && !(new_value & bit(Cr1Ue)))
            disable();
        apply_enables();
        break;
    case Cr2:
        if (was_on) {
            // The mode may change while the block runs only with detection off.
            bool detecting = old_value & bit(Cr2Abren);
            // The old ABREN decides, so one write may choose a mode and switch detection on
            // together.
            keep_while_enabled(offset, old_value, new_value,
                               detecting ? kCr2Locked | kCr2AbrMode : kCr2Locked);
        }
        if (!(reg(Cr2) & bit(Cr2Abren)) && auto_baud_armed_) {
            receiver_.cancel_measure();
            auto_baud_armed_ = false;
        }
        note_unmodelled(offset, reg(Cr2), kCr2Unmodelled);
        arm_auto_baud();
        break;
    case Brr:
    case Presc:
        // The whole register is locked while UE is set.
        if (was_on)
            keep_while_enabled(offset, old_value, new_value, ~0u);
        break;
    case Cr3:
        if (was_on)
            keep_while_enabled(offset, old_value, new_value, kCr3Locked);
        note_unmodelled(offset, reg(Cr3), kCr3Unmodelled);
        update_irq();
        break;
    case Rqr:
        // Request bits act once and read back as 0.
        set_reg(Rqr, 0);
        if (new_value & bit(RqrRxfrq))
            rx_fifo_.clear();
        if (new_value & bit(RqrTxfrq))
            tx_fifo_.clear();
        if (new_value & (bit(RqrSbkrq) | bit(RqrMmrq)))
            remark("break and mute requests are not modelled");
        if (new_value & bit(RqrAbrrq)) {
            // A new detection on the next frame.
            auto_baud_error_ = auto_baud_done_ = false;
            receiver_.cancel_measure();
            // With this flag still set, arm_auto_baud() would return without starting the new
            // measurement.
            auto_baud_armed_ = false;
            arm_auto_baud();
        }
        update_irq();
        break;
    case Icr:
        set_reg(Icr, 0);
        // Writing 1 clears a flag and writing 0 leaves it: 0x08 clears only the overrun.
        parity_error_ &= !(new_value & bit(IcrPecf));
        framing_error_ &= !(new_value & bit(IcrFecf));
        noise_ &= !(new_value & bit(IcrNecf));
        overrun_ &= !(new_value & bit(IcrOrecf));
        transfer_complete_ &= !(new_value & bit(IcrTccf));
        update_irq();
        break;
    case Isr:
    case Rdr:
        // The written value is already stored, so it has to be put back.
        set_reg(offset, old_value); // read-only
        break;
    case Tdr:
        if (tx_fifo_.size() >= fifo_capacity()) {
            remark("TDR written while the transmit FIFO is full (word lost)");
        } else {
            tx_fifo_.push_back(static_cast<uint16_t>(new_value & 0x1FFu));
            // TC falls as soon as a word is accepted, even if the transmitter is off and the word
            // has to wait.
            transfer_complete_ = false;
        }
        transmit_next();
        update_irq();
        break;
    default:
        break;
    }
}

void Usart::keep_while_enabled(uint32_t offset, uint32_t old_value, uint32_t new_value,
                               uint32_t locked_mask) {
    // Only locked bits that change matter; a write that repeats their values passes without a
    // remark.
    if (((old_value ^ new_value) & locked_mask) == 0)
        return;
    // Unlocked bits of the same write still take effect. Writing 0x100D over 0x000D in CR1 while
    // enabled leaves 0x000D, since M0 is locked.
    set_reg(offset, (new_value & ~locked_mask) | (old_value & locked_mask));
    char text[96];
    std::snprintf(text, sizeof text, "register +0x%02x written while enabled: locked bits kept", offset);
    remark(text);
}

void Usart::note_unmodelled(uint32_t offset, uint32_t value, uint32_t unmodelled_mask) {
    // The bits stay stored in the register either way; this only reports them, or ends the run in
    // strict mode.
    if (!(value & unmodelled_mask))
        return;
    char text[96];
    std::snprintf(text, sizeof text, "unmodelled feature bits 0x%08x in register +0x%02x",
                  value & unmodelled_mask, offset);
    if (machine().strict)
        machine().end_run(RunCause::Strict, std::string("strict: ") + instance_.name + ": " + text);
    remark(text);
}

void Usart::remark(const std::string& text) {
    // Each text is reported once until reset() clears the set, so a polling loop can't flood the
    // report.
    if (remarked_.insert(text).second && machine().report)
        machine().report(std::string(instance_.name) + ": " + text);
}

} // namespace vstm32

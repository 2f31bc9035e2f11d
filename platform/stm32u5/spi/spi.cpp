/*
 * Models the controller with one virtual-clock event per frame shifted. A data write fills
 * tx_fifo_, kick books the end of a frame when the block is running and idle, and shift_done
 * trades that frame with the device and calls kick again, so the chain feeds itself until the FIFO
 * empties or a counted transfer ends. update derives status flags, interrupt line and DMA requests
 * from the FIFOs and counters, so it has to follow a change to them. steady_state and restore must
 * walk the fields in the same order.
 */
#include "platform/stm32u5/spi/spi.h"

namespace vstm32 {
namespace {

constexpr uint32_t kSrReset = (1u << Spi::SrTxp) | (1u << Spi::SrTxc);
// The flags software can clear through IFCR; RXP, TXP and TXC stay out because they follow the
// FIFOs and the shifter.
constexpr uint32_t kIfcrMask =
    (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 11);
constexpr uint32_t kInterruptMask = 0x3FFu;

} // namespace

Spi::Spi(Machine& machine, std::string name, unsigned irq, unsigned dma_tx_request, unsigned dma_rx_request,
         uint64_t kernel_hz)
    : RegisterBlock(machine, std::move(name)), irq_(irq), dma_tx_request_(dma_tx_request),
      dma_rx_request_(dma_rx_request), kernel_hz_(kernel_hz) {
    declare(Cr1);
    declare(Cr2);
    declare(Cfg1, 0x00070007);
    declare(Cfg2);
    declare(Ier);
    declare(Sr, kSrReset);
    declare(Ifcr);
    declare(0x1C); // AUTOCR
    declare(Txdr);
    declare(Rxdr);
    declare(0x40, 0x107); // CRCPOLY
    declare(0x44);
    declare(0x48);
    declare(0x4C);
}

void Spi::reset() {
    touch();
    // A shift still booked would call shift_done on the emptied FIFO.
    machine().clock().cancel(event_);
    event_ = 0;
    tx_fifo_.clear();
    rx_fifo_.clear();
    loaded_ = sent_ = 0;
    shifting_ = false;
    RegisterBlock::reset();
    update();
}

// Frame length times divider, in kernel clock cycles: 8 bits with a rate field of 0 take 8 * 2 =
// 16 cycles, which is 100000 ps at 160 MHz.
Picoseconds Spi::frame_time() const {
    uint64_t divider = uint64_t{2} << ((reg(Cfg1) >> 28) & 7u);
    if (reg(Cfg1) & (1u << 31))
        divider = 1; // BPASS
    return frame_bits() * divider * kPicosPerSecond / kernel_hz_;
}

bool Spi::running() const {
    return (reg(Cr1) & (1u << Cr1Spe)) && (reg(Cr1) & (1u << Cr1Cstart)) && (reg(Cfg2) & (1u << Cfg2Master));
}

void Spi::set_flag(unsigned bit, bool on) {
    set_reg(Sr, on ? reg(Sr) | (1u << bit) : reg(Sr) & ~(1u << bit));
}

void Spi::update() {
    bool enabled = reg(Cr1) & (1u << Cr1Spe);
    bool room = kFifoFrames - tx_fifo_.size() >= packet_frames() && (tsize() == 0 || loaded_ < tsize());
    set_flag(SrTxp, enabled ? room : true);
    // Fewer frames than a packet still raise RXP once the counted transfer is over, or its tail
    // would go unannounced: with packets of 4 and TSIZE 10, that is the last 2 frames.
    set_flag(SrRxp, rx_fifo_.size() >= packet_frames() || (!rx_fifo_.empty() && tsize() && sent_ >= tsize()));
    uint32_t remaining = tsize() > sent_ ? tsize() - sent_ : 0;
    // The upper half of SR counts the frames still to shift: TSIZE 10 with 3 sent gives 7, an
    // uncounted transfer gives 0.
    set_reg(Sr, (reg(Sr) & 0xFFFFu) | (remaining << 16));
    machine().set_irq_line(irq_, reg(Sr) & reg(Ier) & kInterruptMask);
    if (dma_) {
        dma_->set_request(dma_tx_request_, enabled && room && (reg(Cfg1) & (1u << Cfg1TxDmaEn)));
        dma_->set_request(dma_rx_request_, enabled && !rx_fifo_.empty() && (reg(Cfg1) & (1u << Cfg1RxDmaEn)));
    }
}

void Spi::kick() {
    // shift_done takes the front frame without testing for an empty FIFO, so it relies on this
    // check, and code that clears the FIFO must also cancel the event.
    if (shifting_ || tx_fifo_.empty() || !running())
        return;
    shifting_ = true;
    set_flag(SrTxc, false);
    schedule_shift(machine().clock().now() + frame_time());
}

void Spi::schedule_shift(Picoseconds when) {
    shift_due_ = when;
    event_ = machine().clock().schedule_at(when, [this] {
        // Cleared before shift_done, which may book the next frame and store its id here.
        event_ = 0;
        shift_done();
        if (after_event)
            after_event();
    });
}

void Spi::shift_done() {
    shifting_ = false;
    uint32_t frame = tx_fifo_.front();
    tx_fifo_.pop_front();
    bool cs = chip_select_level ? chip_select_level() : true;
    uint32_t answer = on_frame ? on_frame(frame, cs) : 0xFFFFFFFFu;
    ++frames_sent;
    ++sent_;
    // A full receive FIFO drops the answer. The 64-bit shift keeps the mask right for 32-bit
    // frames.
    if (!transmit_only() && rx_fifo_.size() < kFifoFrames)
        rx_fifo_.push_back(answer & ((1ull << frame_bits()) - 1));
    if (tsize() && sent_ >= tsize()) {
        set_flag(SrEot, true);
        set_flag(SrTxc, true);
        // With CSTART clear, running is false, so the kick below starts nothing even if frames are
        // left in the FIFO.
        set_reg(Cr1, reg(Cr1) & ~(1u << Cr1Cstart));
    } else if (tx_fifo_.empty() && tsize() == 0) {
        set_flag(SrTxc, true);
    }
    update();
    kick();
}

void Spi::on_read(uint32_t offset) {
    if (offset != Rxdr)
        return;
    set_reg(Rxdr, rx_fifo_.empty() ? 0 : rx_fifo_.front());
    if (!rx_fifo_.empty())
        rx_fifo_.pop_front();
    update();
}

uint32_t Spi::read(uint32_t offset, unsigned size) {
    touch();
    return RegisterBlock::read(offset, size);
}

void Spi::write(uint32_t offset, uint32_t value, unsigned size) {
    touch();
    if (offset != Txdr) {
        RegisterBlock::write(offset, value, size);
        return;
    }
    if (!(reg(Cr1) & (1u << Cr1Spe)))
        return;
    // Data packing: a wider access carries several frames.
    unsigned bits = frame_bits(), bytes_per_frame = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
    // Writing 0x44332211 as 32 bits with 8-bit frames gives four frames, 0x11 first; an access
    // narrower than a frame still gives one. Frames beyond the FIFO's room are dropped and not
    // counted.
    unsigned frames = size >= bytes_per_frame ? size / bytes_per_frame : 1;
    for (unsigned i = 0; i < frames && tx_fifo_.size() < kFifoFrames; ++i) {
        uint64_t mask = (1ull << bits) - 1;
        tx_fifo_.push_back(static_cast<uint32_t>((value >> (8 * bytes_per_frame * i)) & mask));
        ++loaded_;
    }
    if (tsize() && loaded_ >= tsize())
        set_flag(SrTxtf, true);
    update();
    kick();
}

void Spi::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    case Cr1:
        if ((old_value & (1u << Cr1Spe)) && !(new_value & (1u << Cr1Spe))) {
            // Turning SPE off abandons the transfer: the frame in flight never reaches the device.
            machine().clock().cancel(event_);
            event_ = 0;
            shifting_ = false;
            tx_fifo_.clear();
            rx_fifo_.clear();
            set_reg(Cr1, new_value & ~(1u << Cr1Cstart));
            set_reg(Sr, kSrReset);
        }
        if ((new_value & (1u << Cr1Cstart)) && !(old_value & (1u << Cr1Cstart))) {
            // Frames may be loaded before CSTART, so loaded_ is not restarted here.
            sent_ = 0;
            if (!(reg(Cr1) & (1u << Cr1Spe)))
                set_reg(Cr1, reg(Cr1) & ~(1u << Cr1Cstart));
        }
        if ((new_value & (1u << Cr1Spe)) && !(old_value & (1u << Cr1Spe)))
            loaded_ = sent_ = 0;
        break;
    case Cr2:
        loaded_ = sent_ = 0;
        break;
    case Ifcr:
        set_reg(Sr, reg(Sr) & ~(new_value & kIfcrMask));
        set_reg(Ifcr, 0);
        break;
    case Sr:
    case Rxdr:
        // Software cannot change these, so the previous value goes back.
        set_reg(offset, old_value);
        break;
    default:
        break;
    }
    update();
    kick();
}

} // namespace vstm32

namespace vstm32 {

SteadyState Spi::steady_state() const {
    SteadyState state;
    for (uint32_t offset = 0; offset < kStateEnd; offset += 4)
        state.put(reg(offset));
    for (const std::deque<uint32_t>* fifo : {&tx_fifo_, &rx_fifo_}) {
        state.put(static_cast<uint32_t>(fifo->size()));
        for (uint32_t frame : *fifo)
            state.put(frame);
    }
    state.put(shifting_);
    state.put_time(event_ != 0, shift_due_);
    state.put_advancing(loaded_);
    state.put_advancing(sent_);
    state.put_advancing(frames_sent);
    return state;
}

void Spi::freeze() {
    // event_ keeps its id, so steady_state still reports the shift as pending.
    machine().clock().cancel(event_);
}

void Spi::restore(const SteadyState& at, const SteadyState& later, uint64_t repetitions) {
    SteadyReader in(at, later, repetitions);
    for (uint32_t offset = 0; offset < kStateEnd; offset += 4)
        set_reg(offset, in.get());
    for (std::deque<uint32_t>* fifo : {&tx_fifo_, &rx_fifo_}) {
        fifo->resize(in.get());
        for (uint32_t& frame : *fifo)
            frame = in.get();
    }
    shifting_ = in.get();
    Picoseconds shift = 0;
    bool shift_pending = in.get_time(shift);
    loaded_ = static_cast<unsigned>(in.get_advancing());
    sent_ = static_cast<unsigned>(in.get_advancing());
    frames_sent = in.get_advancing();
    // The id is forgotten, not cancelled: freeze must come first, or the old event would fire
    // besides the restored one.
    event_ = 0;
    if (shift_pending)
        schedule_shift(shift);
    machine().set_irq_line(irq_, reg(Sr) & reg(Ier) & kInterruptMask);
}

} // namespace vstm32

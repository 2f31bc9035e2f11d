/*
 * Runs I2C master transfers as a chain of timed steps on the virtual clock. A START written to CR2
 * leads through begin and address_phase to the data steps, and end_of_count then decides between
 * reload, automatic stop and waiting for software. Between bytes the chain pauses until software
 * writes TXDR or reads RXDR, which schedules the next step. At most one step is pending at a time,
 * held in event_, and state_ tells the register handlers which accesses may move the transfer on.
 */
#include "platform/stm32u5/i2c/i2c.h"

namespace vstm32 {
namespace {

// Only these status bits can be cleared through ICR; TXIS, RXNE, TC, TCR and BUSY follow the
// transfer itself.
constexpr uint32_t kIcrMask = (1u << 3) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 10) |
                              (1u << 11) | (1u << 12) | (1u << 13);
unsigned nbytes(uint32_t cr2) {
    return (cr2 >> 16) & 0xFFu;
}

} // namespace

I2c::I2c(Machine& machine, std::string name, unsigned event_irq, unsigned error_irq, uint64_t kernel_hz)
    : RegisterBlock(machine, std::move(name)), event_irq_(event_irq), error_irq_(error_irq),
      kernel_hz_(kernel_hz) {
    for (uint32_t offset = 0x00; offset <= 0x2C; offset += 4)
        declare(offset);
    declare(Isr, 1u << IsrTxe);
}

void I2c::reset() {
    // A step left pending would otherwise run after the reset with no current device. Attached
    // devices stay attached.
    machine().clock().cancel(event_);
    event_ = 0;
    state_ = State::Idle;
    current_ = nullptr;
    fault_ = Fault::None;
    RegisterBlock::reset();
    update_irqs();
}

Picoseconds I2c::byte_time() const {
    uint32_t t = reg(Timingr);
    // Each field holds its count minus one. With prescaler 0, low 19 and high 15, a period is 20 +
    // 16 = 36 clocks, so a byte takes 324 clocks, or 20.25 us at 16 MHz. Multiplying before
    // dividing keeps the precision.
    uint64_t presc = (t >> 28) + 1, scll = (t & 0xFFu) + 1, sclh = ((t >> 8) & 0xFFu) + 1;
    uint64_t period_clocks = presc * (scll + sclh);
    return 9 * period_clocks * kPicosPerSecond / kernel_hz_;
}

void I2c::set_flag(unsigned bit, bool on) {
    uint32_t isr = reg(Isr);
    set_reg(Isr, on ? isr | (1u << bit) : isr & ~(1u << bit));
}

void I2c::update_irqs() {
    uint32_t cr1 = reg(Cr1), isr = reg(Isr);
    auto both = [&](unsigned enable, unsigned status) {
        return (cr1 & (1u << enable)) && (isr & (1u << status));
    };
    // TC and TCR share one enable bit.
    bool event = both(Cr1Txie, IsrTxis) || both(Cr1Rxie, IsrRxne) || both(Cr1Nackie, IsrNackf) ||
                 both(Cr1Stopie, IsrStopf) || both(Cr1Tcie, IsrTc) || both(Cr1Tcie, IsrTcr);
    bool error = both(Cr1Errie, IsrBerr) || both(Cr1Errie, IsrArlo);
    machine().set_irq_line(event_irq_, event);
    machine().set_irq_line(error_irq_, error);
}

void I2c::after(Picoseconds delay, void (I2c::*step)()) {
    // Scheduling replaces whatever step was pending, which keeps the chain single.
    machine().clock().cancel(event_);
    event_ = machine().clock().schedule_in(delay, [this, step] {
        // Cleared before the step runs, because the step may schedule the next one and store its
        // id here. Steps only set flags; the interrupt lines are refreshed once afterwards.
        event_ = 0;
        (this->*step)();
        update_irqs();
    });
}

bool I2c::take_fault() {
    // An injected fault is used up by the first byte that meets it. Callers must return at once
    // when this gives true, since abort has already dropped the device.
    Fault fault = fault_;
    fault_ = Fault::None;
    if (fault == Fault::None)
        return false;
    set_flag(fault == Fault::BusError ? IsrBerr : IsrArlo, true);
    abort();
    return true;
}

// After a bus error or a lost arbitration the controller lets go of the bus without a stop condition.
void I2c::abort() {
    state_ = State::Idle;
    current_ = nullptr;
    set_flag(IsrBusy, false);
    set_flag(IsrTxis, false);
    // With START cleared, the next write of it counts as a new request in on_write.
    set_reg(Cr2, reg(Cr2) & ~((1u << Cr2Start) | (1u << Cr2Stop)));
}

void I2c::begin() {
    uint32_t cr2 = reg(Cr2);
    reading_ = cr2 & (1u << Cr2RdWrn);
    remaining_ = nbytes(cr2);
    set_flag(IsrTc, false);
    set_flag(IsrBusy, true);
    state_ = State::Address;
    // Ten SCL periods: nine for the address byte with its ack, and one for the start condition.
    after(byte_time() + byte_time() / 9, &I2c::address_phase); // start condition, address and ack
}

void I2c::address_phase() {
    ++starts;
    set_reg(Cr2, reg(Cr2) & ~(1u << Cr2Start));
    if (take_fault())
        return;
    // The 7-bit address sits in bits 7..1, so 0x90 in the low byte selects device 0x48.
    uint8_t address = static_cast<uint8_t>((reg(Cr2) >> 1) & 0x7Fu);
    auto it = devices_.find(address);
    current_ = it == devices_.end() ? nullptr : it->second;
    if (!current_ || !current_->start(reading_)) {
        set_flag(IsrNackf, true);
        stop_condition(); // a master stops by itself after a NACK
        return;
    }
    // A count of zero moves no data, which lets software probe whether an address answers.
    if (remaining_ == 0) {
        end_of_count();
    } else if (reading_) {
        state_ = State::Receive;
        after(byte_time(), &I2c::receive_byte);
    } else {
        state_ = State::Transmit;
        set_flag(IsrTxis, true);
    }
}

void I2c::transmit_byte() {
    set_flag(IsrTxe, true);
    if (take_fault())
        return;
    // The byte reaches the device only after its time on the bus has passed; a refusal ends the
    // transfer even if bytes remain.
    if (!current_->write(shift_)) {
        set_flag(IsrNackf, true);
        stop_condition();
        return;
    }
    if (--remaining_ > 0)
        set_flag(IsrTxis, true);
    else
        end_of_count();
}

void I2c::receive_byte() {
    if (take_fault())
        return;
    set_reg(Rxdr, current_->read());
    set_flag(IsrRxne, true);
    // While bytes remain nothing is scheduled here: on_read starts the next byte once RXDR has
    // been taken. After the last byte an automatic stop does not wait for that read.
    if (--remaining_ == 0)
        end_of_count();
}

void I2c::end_of_count() {
    uint32_t cr2 = reg(Cr2);
    state_ = State::Waiting;
    // Reload takes precedence over automatic end. With neither set, TC asks software for a
    // repeated start or a stop.
    if (cr2 & (1u << Cr2Reload))
        set_flag(IsrTcr, true);
    else if (cr2 & (1u << Cr2Autoend))
        stop_condition();
    else
        set_flag(IsrTc, true);
}

void I2c::stop_condition() {
    state_ = State::Stopping;
    set_flag(IsrTxis, false);
    // The stop condition takes one SCL period.
    after(byte_time() / 9, &I2c::stop_done);
}

void I2c::stop_done() {
    // A device that refused its address or a byte is still told of the stop; only an unanswered
    // address leaves none here.
    if (current_)
        current_->stop();
    current_ = nullptr;
    state_ = State::Idle;
    set_reg(Cr2, reg(Cr2) & ~((1u << Cr2Stop) | (1u << Cr2Start)));
    set_flag(IsrStopf, true);
    set_flag(IsrBusy, false);
}

void I2c::on_read(uint32_t offset) {
    if (offset != Rxdr || !flag(IsrRxne))
        return;
    set_flag(IsrRxne, false);
    // The controller stretches the clock until the previous byte has been taken.
    if (state_ == State::Receive && remaining_ > 0)
        after(byte_time(), &I2c::receive_byte);
    update_irqs();
}

void I2c::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    case Cr1:
        if ((old_value & (1u << Cr1Pe)) && !(new_value & (1u << Cr1Pe))) { // software reset
            machine().clock().cancel(event_);
            event_ = 0;
            state_ = State::Idle;
            current_ = nullptr;
            set_reg(Isr, 1u << IsrTxe);
            set_reg(Cr2, reg(Cr2) & ~((1u << Cr2Start) | (1u << Cr2Stop)));
        }
        break;
    case Cr2:
        // While the peripheral is disabled the other fields are stored, but START and STOP do not
        // stick.
        if (!(reg(Cr1) & (1u << Cr1Pe))) {
            set_reg(Cr2, new_value & ~((1u << Cr2Start) | (1u << Cr2Stop)));
            break;
        }
        // Continues the same transfer with no new address and in the same direction: 300 bytes go
        // as 255 with reload set, then 45.
        if (flag(IsrTcr) && nbytes(new_value) > 0 && !(new_value & (1u << Cr2Start))) {
            set_flag(IsrTcr, false); // reload: the next chunk
            remaining_ = nbytes(new_value);
            state_ = reading_ ? State::Receive : State::Transmit;
            if (reading_)
                after(byte_time(), &I2c::receive_byte);
            else
                set_flag(IsrTxis, true);
        } else if ((new_value & (1u << Cr2Start)) && !(old_value & (1u << Cr2Start)) &&
                   (state_ == State::Idle || state_ == State::Waiting)) {
            // From Waiting this is a repeated start: no stop is sent first.
            begin();
        } else if ((new_value & (1u << Cr2Stop)) && state_ == State::Waiting) {
            set_flag(IsrTc, false);
            stop_condition();
        }
        break;
    case Txdr:
        set_reg(Txdr, new_value & 0xFFu);
        // A byte is sent only if TXIS asked for it; at other times the write just changes the
        // register.
        if (state_ == State::Transmit && flag(IsrTxis)) {
            shift_ = static_cast<uint8_t>(new_value);
            set_flag(IsrTxis, false);
            set_flag(IsrTxe, false);
            after(byte_time(), &I2c::transmit_byte);
        }
        break;
    case Icr:
        set_reg(Isr, reg(Isr) & ~(new_value & kIcrMask));
        set_reg(Icr, 0);
        break;
    case Isr:
    case Rxdr:
        set_reg(offset, old_value); // read-only
        break;
    default:
        break;
    }
    update_irqs();
}

} // namespace vstm32

/*
 * Turns a port's registers and the levels reported by peripherals into one Drive per pin, which
 * PinNets resolves against the outside devices. Register writes and a reset work out all sixteen
 * pins again, while a peripheral's report touches its own pin only. Input data takes the opposite
 * path: it is fetched from the nets at the moment IDR is read.
 */
#include "platform/stm32u5/gpio/gpio_port.h"

#include <string>

namespace vstm32 {
namespace {

uint32_t moder_reset(unsigned port) {
    // Two bits per pin: the top byte 0xAB gives pins 15, 14 and 13 the value 2 (Alternate) and pin
    // 12 the value 3 (Analog).
    switch (port) {
    case 0:
        return 0xABFFFFFF; // PA13/PA14 debug, PA15 JTDI
    case 1:
        return 0xFFFFFEBF; // PB3/PB4 debug
    default:
        return 0xFFFFFFFF;
    }
}

} // namespace

GpioPort::GpioPort(Machine& machine, PinNets& nets, unsigned port)
    : RegisterBlock(machine, std::string("GPIO") + static_cast<char>('A' + port)), nets_(nets), port_(port) {
    declare(Moder, moder_reset(port));
    declare(Otyper);
    declare(Ospeedr, port == 0 ? 0x0C000000 : port == 1 ? 0x000000C0 : 0);
    declare(Pupdr, port == 0 ? 0x64000000 : port == 1 ? 0x00000100 : 0);
    declare(Idr);
    declare(Odr);
    declare(Bsrr);
    declare(Lckr);
    declare(Afrl);
    declare(Afrh);
    declare(Brr);
    declare(Hslvr);
    declare(Seccfgr, 0xFFFF);
}

void GpioPort::reset() {
    // The drives come last because they are worked out from the registers and the emptied
    // peripheral outputs.
    RegisterBlock::reset();
    alternate_outputs_ = {};
    apply_drives();
}

unsigned GpioPort::alternate(unsigned pin) const {
    uint32_t afr = pin < 8 ? reg(Afrl) : reg(Afrh);
    // Pin 10, for example, takes bits 11..8 of AFRH.
    return (afr >> (4 * (pin % 8))) & 0xFu;
}

void GpioPort::apply_drives() {
    for (unsigned pin = 0; pin < PinNets::kPins; ++pin)
        apply_drive(pin);
}

void GpioPort::set_alternate_output(unsigned pin, unsigned function, bool level) {
    // The level is remembered even while the pin is in another mode, so a later switch to
    // Alternate picks it up through apply_drives.
    alternate_outputs_[pin] = {true, function, level};
    if (mode(pin) == Alternate)
        apply_drive(pin);
}

void GpioPort::apply_drive(unsigned pin) {
    Drive drive = Drive::None;
    unsigned pull = (reg(Pupdr) >> (2 * pin)) & 3u;
    // A pull field of 3 counts as no pull.
    Drive pull_drive = pull == 1 ? Drive::PullUp : pull == 2 ? Drive::PullDown : Drive::None;
    bool open_drain = reg(Otyper) & (1u << pin);
    bool high = reg(Odr) & (1u << pin);
    const AlternateOutput& peripheral = alternate_outputs_[pin];
    switch (mode(pin)) {
    case Output:
        // An open-drain output never drives high: a 1 releases the pin to its pull, so a device
        // can still hold the net low.
        drive = high ? (open_drain ? pull_drive : Drive::High) : Drive::Low;
        break;
    case Input:
        drive = pull_drive;
        break;
    case Alternate:
        // The selected peripheral drives the pin once it has said a level; until then it idles at its pull.
        if (peripheral.driven && peripheral.function == alternate(pin))
            drive = peripheral.level ? (open_drain ? pull_drive : Drive::High) : Drive::Low;
        else
            drive = pull_drive;
        break;
    case Analog:
        // An analog pin keeps Drive::None, so its pull setting has no effect.
        break;
    }
    nets_.set_chip_drive(PinId{port_, pin}, drive);
}

void GpioPort::on_read(uint32_t offset) {
    if (offset != Idr)
        return;
    uint32_t value = 0;
    for (unsigned pin = 0; pin < PinNets::kPins; ++pin)
        if (nets_.level(PinId{port_, pin}))
            value |= 1u << pin;
    set_reg(Idr, value);
}

void GpioPort::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    case Bsrr: {
        uint32_t odr = reg(Odr);
        // Clearing comes before setting, so a pin named in both halves ends up high: 0x00010001
        // sets pin 0.
        odr &= ~(new_value >> 16);
        odr |= new_value & 0xFFFFu;
        set_reg(Odr, odr);
        set_reg(Bsrr, 0);
        break;
    }
    case Brr:
        set_reg(Odr, reg(Odr) & ~(new_value & 0xFFFFu));
        set_reg(Brr, 0);
        break;
    case Idr:
        set_reg(Idr, old_value); // read-only
        return;
    default:
        break;
    }
    // Pins are driven one after another from pin 0, so a listener called for a low pin still sees
    // the higher pins at their old drive.
    apply_drives();
}

} // namespace vstm32

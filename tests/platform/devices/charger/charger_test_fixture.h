/*
 * Gives a test an emulated charger on a virtual clock, with register access built from the same
 * bus steps a controller takes. A write is a start, the register address and the data bytes; a
 * read sends the address, repeats the start and then takes the bytes. The single-byte and 16-bit
 * reads build on that sequence. Virtual time advances through run_for, which also lets the
 * charger's timed events happen. Falling edges on the interrupt pin are counted as they occur.
 */
#pragma once
// A charger on its own clock and pin nets, spoken to the way the I2C controller speaks to it.

#include <gtest/gtest.h>

#include <vector>

#include "platform/devices/charger/charger.h"

namespace vtest {

class ChargerFixture : public ::testing::Test {
  protected:
    static constexpr vstm32::PinId kInterruptPin{2, 6};

    explicit ChargerFixture(const vdev::BatteryConfig& battery = {})
        : charger(clock, pins, kInterruptPin, battery) {
        pins.listen(kInterruptPin, [this](bool level) {
            if (!level)
                ++falling_edges;
        });
    }

    bool write(uint8_t address, std::vector<uint8_t> bytes) {
        if (!charger.start(false) || !charger.write(address))
            return false;
        for (uint8_t b : bytes)
            charger.write(b);
        charger.stop();
        return true;
    }
    // Register address, repeated start, then the bytes; empty when not acknowledged.
    std::vector<uint8_t> read(uint8_t address, size_t count) {
        std::vector<uint8_t> out;
        if (!charger.start(false) || !charger.write(address))
            return out;
        if (!charger.start(true)) {
            charger.stop();
            return out;
        }
        for (size_t i = 0; i < count; ++i)
            out.push_back(charger.read());
        charger.stop();
        return out;
    }
    uint8_t read1(uint8_t address) {
        auto bytes = read(address, 1);
        // A read without acknowledgement gives 0xEE, so it is not mistaken for a cleared register.
        return bytes.empty() ? 0xEE : bytes[0];
    }
    int read16(uint8_t address) {
        auto b = read(address, 2);
        // Registers hold the high byte first and may be signed: 0xFF 0x6A becomes -150.
        return static_cast<int16_t>(b[0] << 8 | b[1]);
    }
    void run_for(vstm32::Picoseconds time) { clock.advance_to(clock.now() + time); }
    bool interrupt_level() const { return pins.level(kInterruptPin); }

    // The clock and the pins have to stay above the charger. Members are built in this order, and
    // the charger's constructor is given both.
    vstm32::VirtualClock clock;
    vstm32::PinNets pins;
    vdev::Charger charger;
    int falling_edges = 0;
};

} // namespace vtest

#pragma once
// A crossed serial link between two ends, each at its own rate and format: what one sends, the other samples.

#include <functional>

#include "platform/stm32u5/usart/serial_endpoint.h"
#include "platform/stm32u5/usart/serial_line.h"

namespace vstm32 {

class SerialWire {
  public:
    SerialWire(SerialEndpoint& a, SerialEndpoint& b) : a_(a), b_(b) {
        a_.connect_serial(&a_to_b_, &b_to_a_);
        b_.connect_serial(&b_to_a_, &a_to_b_);
    }
    ~SerialWire() {
        a_.connect_serial(nullptr, nullptr);
        b_.connect_serial(nullptr, nullptr);
    }
    SerialWire(const SerialWire&) = delete;
    SerialWire& operator=(const SerialWire&) = delete;

    // Watches what each end sends: `from_a` tells the direction.
    using Tap = std::function<void(bool from_a, Picoseconds start, uint16_t word, Picoseconds bit_time)>;
    void set_tap(const Tap& tap) {
        a_to_b_.set_tap(
            [tap](Picoseconds start, uint16_t word, Picoseconds bit) { tap(true, start, word, bit); });
        b_to_a_.set_tap(
            [tap](Picoseconds start, uint16_t word, Picoseconds bit) { tap(false, start, word, bit); });
    }

  private:
    SerialEndpoint& a_;
    SerialEndpoint& b_;
    SerialLine a_to_b_;
    SerialLine b_to_a_;
};

} // namespace vstm32

#pragma once
// The serial port of an outside device (a co-processor, a terminal): sends queued bytes at its own rate and
// hands on every frame it receives, errors included. It can also take the rate of the other end from the next
// frame it receives, as a device with automatic baud detection does.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/usart/frame_receiver.h"
#include "platform/stm32u5/usart/frame_sender.h"
#include "platform/stm32u5/usart/serial_endpoint.h"

namespace vstm32 {

class SerialDevicePort : public SerialEndpoint {
  public:
    SerialDevicePort(VirtualClock& clock, uint32_t rate, FrameFormat format = {});

    void connect_serial(SerialLine* transmit, SerialLine* receive) override;
    uint32_t rate() const { return rate_of_bit_time(bit_time_); }
    void set_rate(uint32_t rate) { bit_time_ = bit_time_of_rate(rate); }
    void set_format(const FrameFormat& format) { format_ = format; }

    // Queues words behind what is still being sent.
    void send(std::span<const uint8_t> bytes);
    void send(std::string_view text);
    void send_word(uint16_t word);
    bool sending() const { return sender_.busy() || !queue_.empty(); }

    // Called with every frame received.
    std::function<void(const ReceivedFrame&)> on_frame;
    // Measures the next frame in `mode` and takes its rate; `done` gets the new rate or none.
    void detect_rate(AutoBaudMode mode, std::function<void(std::optional<uint32_t>)> done = {});

    unsigned framing_errors() const { return framing_errors_; }

  private:
    void send_next();

    Picoseconds bit_time_;
    FrameFormat format_;
    FrameSender sender_;
    FrameReceiver receiver_;
    std::deque<uint16_t> queue_;
    unsigned framing_errors_ = 0;
};

} // namespace vstm32

/*
 * Words to send wait in one queue and leave a frame at a time, each finished frame starting the
 * next through its callback. The receiver asks for bit time and format through a callback and
 * holds no copies from construction, so a new rate or format serves both directions.
 */
#include "platform/stm32u5/usart/serial_device_port.h"

namespace vstm32 {

SerialDevicePort::SerialDevicePort(VirtualClock& clock, uint32_t rate, FrameFormat format)
    : bit_time_(bit_time_of_rate(rate)), format_(format), sender_(clock),
      receiver_(
          clock,
          [this] {
              return FrameReceiver::Settings{bit_time_, format_, 16};
          },
          [this](const ReceivedFrame& frame) {
              framing_errors_ += frame.framing_error;
              if (on_frame)
                  on_frame(frame);
          }) {
    receiver_.set_enabled(true);
}

void SerialDevicePort::connect_serial(SerialLine* transmit, SerialLine* receive) {
    sender_.connect(transmit);
    receiver_.connect(receive);
}

void SerialDevicePort::send(std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes)
        queue_.push_back(byte);
    send_next();
}

void SerialDevicePort::send(std::string_view text) {
    for (char c : text)
        queue_.push_back(static_cast<uint8_t>(c));
    send_next();
}

void SerialDevicePort::send_word(uint16_t word) {
    queue_.push_back(word);
    send_next();
}

void SerialDevicePort::send_next() {
    if (sender_.busy() || queue_.empty())
        return;
    uint16_t word = queue_.front();
    queue_.pop_front();
    // Format and bit time are read as each word leaves the queue, so a change also applies to
    // words queued before it.
    sender_.send(word, format_, bit_time_, [this] { send_next(); });
}

void SerialDevicePort::detect_rate(AutoBaudMode mode, std::function<void(std::optional<uint32_t>)> done) {
    receiver_.measure_next(mode, [this, done = std::move(done)](std::optional<Picoseconds> bit_time) {
        // A failed measurement keeps the old rate and hands `done` an empty optional.
        if (bit_time)
            bit_time_ = *bit_time;
        if (done)
            done(bit_time ? std::optional<uint32_t>(rate_of_bit_time(*bit_time)) : std::nullopt);
    });
}

} // namespace vstm32

#pragma once
// The sending end of a serial line: one frame at a time, laid on the line when it starts, done when its stop
// bits have passed. Without a line the frame still takes its time.

#include <functional>

#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/usart/serial_frame.h"
#include "platform/stm32u5/usart/serial_line.h"

namespace vstm32 {

class FrameSender {
  public:
    explicit FrameSender(VirtualClock& clock) : clock_(clock) {}
    ~FrameSender() { abort(); }
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    void connect(SerialLine* line) { line_ = line; }
    bool busy() const { return done_event_ != 0; }
    // Starts a frame now; `done` runs when it has left.
    void send(uint16_t word, const FrameFormat& format, Picoseconds bit_time, std::function<void()> done);
    // Stops the frame in progress: the line goes high now and `done` never runs.
    void abort();

  private:
    VirtualClock& clock_;
    SerialLine* line_ = nullptr;
    VirtualClock::EventId done_event_ = 0;
    std::function<void()> done_; // kept here, so that the event's own callback stays small
};

} // namespace vstm32

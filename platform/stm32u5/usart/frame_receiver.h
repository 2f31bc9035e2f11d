#pragma once
// The receiving end of a serial line: finds start bits, samples each bit three times around its middle at its
// own bit time (a disagreement is noise, the majority wins), checks parity and the stop bit, and hands each
// word on when its stop bit has been sampled. So a sender at another rate yields framing errors and garbage,
// as on a real wire. It can also measure the sender's rate from the next frame (automatic baud detection).
// A frame sent whole with the receiver's word length, whose every sample falls inside its bit (the rates
// agree closely enough) and whose stop bit's samples see a quiet line, is taken as its sender laid it:
// sampling would give the same word and flags.

#include <functional>
#include <optional>

#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/usart/serial_frame.h"
#include "platform/stm32u5/usart/serial_line.h"

namespace vstm32 {

// The hardware's detection modes, by what the first frame must look like.
enum class AutoBaudMode {
    StartBit = 0,    // any word whose bit 0 is 1: the start bit is one bit long
    FallingEdge = 1, // bit 0 is 1 and bit 1 is 0: two bits from falling edge to falling edge
    Frame0x7F = 2,   // 0x7F: eight bits from the start to the falling edge of bit 7
    Frame0x55 = 3,   // 0x55: the start bit and eight bits to the falling edge of bit 7 must agree
};

class FrameReceiver {
  public:
    struct Settings {
        Picoseconds bit_time = 0; // 0: no clock, nothing is received
        FrameFormat format;
        unsigned oversampling = 16;
    };
    using SettingsSource = std::function<Settings()>;
    using Deliver = std::function<void(const ReceivedFrame&)>;
    // The measured bit time, or none when the frame did not fit the mode.
    using Measured = std::function<void(std::optional<Picoseconds> bit_time)>;

    FrameReceiver(VirtualClock& clock, SettingsSource settings, Deliver deliver);
    ~FrameReceiver();
    FrameReceiver(const FrameReceiver&) = delete;
    FrameReceiver& operator=(const FrameReceiver&) = delete;

    void connect(SerialLine* line);
    // An enabled receiver looks for start bits from now on; disabling drops a frame in progress.
    void set_enabled(bool enabled);
    bool enabled() const { return enabled_; }
    // Between a start bit and the sampling of its stop bit. Asked on every poll of a status register.
    bool busy() const { return pending_ != 0 && clock_.now() >= pending_start_; }
    // When busy() turns true by itself: the start of a frame found ahead of now.
    std::optional<Picoseconds> busy_from() const {
        if (pending_ != 0 && clock_.now() < pending_start_)
            return pending_start_;
        return std::nullopt;
    }
    // The next frame is measured in `mode` instead of sampled at the set rate; `measured` runs before the
    // frame (sampled at the measured rate) is delivered. A failed measurement delivers nothing.
    void measure_next(AutoBaudMode mode, Measured measured);
    void cancel_measure() { measure_.reset(); }

  private:
    struct Sample {
        bool level;
        bool noise;
    };
    void look();
    std::optional<Picoseconds> measurement(Picoseconds start) const;
    void decode(Picoseconds start, Picoseconds bit_time, bool measuring);
    // The frame from `start` without sampling, when the line guarantees what sampling would find.
    std::optional<ReceivedFrame> take_whole(Picoseconds start, Picoseconds bit_time, Picoseconds stop_at,
                                            const Settings& settings) const;
    Sample sample(Picoseconds middle, Picoseconds bit_time, unsigned oversampling) const;
    void cancel_pending();

    VirtualClock& clock_;
    SettingsSource settings_;
    Deliver deliver_;
    SerialLine* line_ = nullptr;
    bool enabled_ = false;
    Picoseconds search_from_ = 0;
    VirtualClock::EventId pending_ = 0;
    // The frame the pending event decodes.
    Picoseconds pending_start_ = 0;
    Picoseconds pending_bit_time_ = 0;
    bool pending_measuring_ = false;
    struct Measure {
        AutoBaudMode mode;
        Measured done;
    };
    std::optional<Measure> measure_;
};

} // namespace vstm32

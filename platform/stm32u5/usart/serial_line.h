#pragma once
// One direction of a serial wire: the frames its sender laid on it. A sender lays each frame when it starts
// (its bits may lie in the future); a receiver samples the levels at its own bit times, or takes a frame
// whole when its samples all fall inside the bits. The levels are worked out from the frames, so laying a
// frame costs the same whatever its bits: the line idles high, and between frames it is high.

#include <deque>
#include <functional>
#include <optional>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

class SerialLine {
  public:
    bool level_at(Picoseconds time) const;
    // A frame from `start`: start bit low, then the `bits` of `word` (least significant first), each
    // `bit_time` long, then high. Frames follow each other: `start` is never before the end of the last
    // frame already on the line.
    void drive_frame(Picoseconds start, uint16_t word, unsigned bits, Picoseconds bit_time);
    // The sender stopped at `time` (disabled or reset): what it had laid down beyond is gone, the line is
    // high.
    void cut(Picoseconds time);
    // The time of the nth change to `level` at or after `from`, if the line already holds it.
    std::optional<Picoseconds> edge_to(bool level, Picoseconds from, unsigned nth = 1) const;
    // A frame as its sender laid it.
    struct Frame {
        Picoseconds start;
        Picoseconds bit_time;
        uint16_t word; // bits in sending order, least significant first
        uint8_t bits;
        bool whole;      // false once the sender stopped in the middle of it
        Picoseconds end; // from here the line is high: its stop edge, or where its sender stopped
        // When its stop bit begins.
        Picoseconds stop_edge() const { return start + (bits + 1u) * bit_time; }
        bool level_at(Picoseconds time) const;
    };
    // The frame laid from exactly `start`, if any.
    std::optional<Frame> frame_from(Picoseconds start) const;
    // The receiver will never look before `time` again.
    void forget_before(Picoseconds time);
    // Called after every change of the line (one receiver listens).
    void set_listener(std::function<void()> listener) { listener_ = std::move(listener); }
    // Called with every frame laid on the line: its start, its word (bits in sending order) and bit time.
    using Tap = std::function<void(Picoseconds start, uint16_t word, Picoseconds bit_time)>;
    void set_tap(Tap tap) { tap_ = std::move(tap); }

  private:
    void changed() {
        if (listener_)
            listener_();
    }
    std::deque<Frame> frames_;
    // Changes before this are forgotten: earlier times read as the line did just before it.
    Picoseconds kept_from_ = 0;
    std::function<void()> listener_;
    Tap tap_;
};

} // namespace vstm32

/*
 * Answers questions about the level of a line from a short, time-ordered queue of frames, without
 * storing any edges. Frames are added at the back, shortened there when the sender stops, and
 * dropped from the front once the receiver has moved on. The searches are binary, which works only
 * because frames never overlap.
 */
#include "platform/stm32u5/usart/serial_line.h"

#include <algorithm>

namespace vstm32 {

bool SerialLine::Frame::level_at(Picoseconds time) const {
    if (time < start || time >= end)
        return true;
    Picoseconds bit = (time - start) / bit_time;
    // Bit 0 is the start bit and always low, bit k up to `bits` is bit k - 1 of the word, and
    // anything later is the stop level.
    return bit != 0 && (bit > bits || ((word >> (bit - 1)) & 1u));
}

bool SerialLine::level_at(Picoseconds time) const {
    // Earlier times read as the last instant given to forget_before(), the oldest one the kept
    // frames can still answer.
    if (time < kept_from_)
        time = kept_from_ - 1;
    auto after = std::upper_bound(frames_.begin(), frames_.end(), time,
                                  [](Picoseconds t, const Frame& frame) { return t < frame.start; });
    return after == frames_.begin() || std::prev(after)->level_at(time);
}

void SerialLine::drive_frame(Picoseconds start, uint16_t word, unsigned bits, Picoseconds bit_time) {
    Frame frame{start, bit_time, word, static_cast<uint8_t>(bits), true, 0};
    frame.end = frame.stop_edge();
    frames_.push_back(frame);
    // The frame is already queued here, so a tap or listener that looks at the line finds it.
    if (tap_)
        tap_(start, word, bit_time);
    changed();
}

void SerialLine::cut(Picoseconds time) {
    // A frame that starts as its sender stops leaves a start edge and a rise at the same instant.
    if (!frames_.empty() && frames_.back().end > time) {
        frames_.back().end = time;
        frames_.back().whole = false;
    }
    changed();
}

std::optional<Picoseconds> SerialLine::edge_to(bool level, Picoseconds from, unsigned nth) const {
    from = std::max(from, kept_from_);
    auto it = std::lower_bound(frames_.begin(), frames_.end(), from,
                               [](const Frame& frame, Picoseconds t) { return frame.end < t; });
    for (; it != frames_.end(); ++it) {
        const Frame& frame = *it;
        if (frame.start >= from && !level && --nth == 0)
            return frame.start;
        // Each bit boundary up to the stop edge, as far as the frame reached, from the first at `from`.
        auto bit_level = [&frame](unsigned k) {
            return k == 0 ? false : k > frame.bits || ((frame.word >> (k - 1)) & 1u);
        };
        unsigned first = 1;
        // Rounds up to the first boundary not before `from`: with a start of 1000, bits of 100 and
        // `from` 1250, (250 + 99) / 100 gives 3, the boundary at 1300. Past the stop edge the
        // clamp yields bits + 2, which skips the loop.
        if (from > frame.start)
            first = static_cast<unsigned>(std::clamp<Picoseconds>(
                (from - frame.start + frame.bit_time - 1) / frame.bit_time, 1, frame.bits + 2u));
        bool current = bit_level(first - 1);
        for (unsigned k = first; k <= frame.bits + 1u; ++k) {
            Picoseconds time = frame.start + k * frame.bit_time;
            if (time > frame.end)
                break;
            bool next = bit_level(k);
            if (next != current && next == level && --nth == 0)
                return time;
            current = next;
        }
        // A frame cut short rises where its sender stopped.
        if (!current && level && frame.end >= from && --nth == 0)
            return frame.end;
    }
    return std::nullopt;
}

std::optional<SerialLine::Frame> SerialLine::frame_from(Picoseconds start) const {
    auto it = std::lower_bound(frames_.begin(), frames_.end(), start,
                               [](const Frame& frame, Picoseconds t) { return frame.start < t; });
    if (it == frames_.end() || it->start != start)
        return std::nullopt;
    return *it;
}

void SerialLine::forget_before(Picoseconds time) {
    kept_from_ = std::max(kept_from_, time + 1);
    // A frame still running at `time` stays, since its remaining bits can be asked for.
    while (!frames_.empty() && frames_.front().end <= time)
        frames_.pop_front();
}

} // namespace vstm32

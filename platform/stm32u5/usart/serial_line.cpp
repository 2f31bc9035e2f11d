#include "platform/stm32u5/usart/serial_line.h"

#include <algorithm>

namespace vstm32 {

bool SerialLine::level_at(Picoseconds time) const {
    auto after = std::upper_bound(changes_.begin(), changes_.end(), time,
                                  [](Picoseconds t, const Change& change) { return t < change.time; });
    return after == changes_.begin() ? base_level_ : std::prev(after)->level;
}

void SerialLine::drive_frame(Picoseconds start, std::span<const uint8_t> bits, Picoseconds bit_time) {
    auto drive = [this](Picoseconds time, bool level) {
        bool current = changes_.empty() ? base_level_ : changes_.back().level;
        if (level != current)
            changes_.push_back({time, level});
    };
    drive(start, false);
    for (size_t i = 0; i < bits.size(); ++i)
        drive(start + (i + 1) * bit_time, bits[i]);
    drive(start + (bits.size() + 1) * bit_time, true);
    uint16_t word = 0;
    for (size_t i = 0; i < bits.size(); ++i)
        word |= static_cast<uint16_t>(bits[i] ? 1u << i : 0u);
    frames_.push_back({start, bit_time, word, static_cast<uint8_t>(bits.size()), true});
    if (tap_)
        tap_(start, word, bit_time);
    changed();
}

void SerialLine::cut(Picoseconds time) {
    while (!changes_.empty() && changes_.back().time > time)
        changes_.pop_back();
    while (!frames_.empty() && frames_.back().start >= time)
        frames_.pop_back();
    if (!frames_.empty()) {
        Frame& last = frames_.back();
        if (last.stop_edge() > time)
            last.whole = false;
    }
    bool current = changes_.empty() ? base_level_ : changes_.back().level;
    if (!current)
        changes_.push_back({time, true});
    changed();
}

std::optional<Picoseconds> SerialLine::edge_to(bool level, Picoseconds from, unsigned nth) const {
    auto it = std::lower_bound(changes_.begin(), changes_.end(), from,
                               [](const Change& change, Picoseconds t) { return change.time < t; });
    for (; it != changes_.end(); ++it) {
        if (it->level == level && --nth == 0)
            return it->time;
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
    while (!frames_.empty() && frames_.front().start < time)
        frames_.pop_front();
    while (!changes_.empty() && changes_.front().time <= time) {
        base_level_ = changes_.front().level;
        changes_.pop_front();
    }
}

} // namespace vstm32

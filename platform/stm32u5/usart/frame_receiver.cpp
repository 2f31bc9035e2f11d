/*
 * Turns the edges on a serial line into received words. look() finds the next falling edge from
 * search_from_ on and schedules one event at the stop bit's sampling point. decode() then reads
 * the whole frame back from the line, advances search_from_, delivers the word and calls look()
 * again. A new edge, connect(), set_enabled() and measure_next() also lead to look(), which does
 * nothing while a frame is pending.
 */
#include "platform/stm32u5/usart/frame_receiver.h"

namespace vstm32 {
namespace {

// Where the stop bit is sampled, from its start: its middle (half a bit when it is only half a bit long).
Picoseconds stop_sample_offset(Picoseconds bit_time, const FrameFormat& format) {
    // Stop lengths count in half bits; from 2 up, the middle of the first stop bit is used.
    return format.stop_half_bits >= 2 ? bit_time / 2 : bit_time / 4;
}

bool fits_mode(AutoBaudMode mode, uint16_t word) {
    switch (mode) {
    case AutoBaudMode::StartBit:
        return (word & 1u) != 0;
    case AutoBaudMode::FallingEdge:
        return (word & 3u) == 1u;
    case AutoBaudMode::Frame0x7F:
        return (word & 0xFFu) == 0x7Fu;
    case AutoBaudMode::Frame0x55:
        return (word & 0xFFu) == 0x55u;
    }
    return false;
}

} // namespace

FrameReceiver::FrameReceiver(VirtualClock& clock, SettingsSource settings, Deliver deliver)
    : clock_(clock), settings_(std::move(settings)), deliver_(std::move(deliver)) {}

FrameReceiver::~FrameReceiver() {
    // The event and the listener both capture this, so neither may outlive the receiver.
    cancel_pending();
    if (line_)
        line_->set_listener(nullptr);
}

void FrameReceiver::connect(SerialLine* line) {
    cancel_pending();
    if (line_)
        line_->set_listener(nullptr);
    line_ = line;
    // Edges from before the connection are not taken for start bits.
    search_from_ = clock_.now();
    if (line_)
        line_->set_listener([this] { look(); });
    look();
}

void FrameReceiver::set_enabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    cancel_pending();
    search_from_ = clock_.now();
    look();
}

// A frame already pending is still decoded at the set rate; the measurement applies to the one
// after it.
void FrameReceiver::measure_next(AutoBaudMode mode, Measured measured) {
    measure_ = Measure{mode, std::move(measured)};
    look();
}

void FrameReceiver::cancel_pending() {
    if (pending_)
        clock_.cancel(pending_);
    pending_ = 0;
}

// Divides the time from the start edge to the mode's edge by the bits between them. For 0x55, sent
// low bit first, the fourth falling edge after the start opens bit 7, eight bit times on.
// Searching from start + 1 skips the start edge itself.
std::optional<Picoseconds> FrameReceiver::measurement(Picoseconds start) const {
    std::optional<Picoseconds> edge;
    Picoseconds bits = 1;
    switch (measure_->mode) {
    case AutoBaudMode::StartBit:
        edge = line_->edge_to(true, start + 1);
        break;
    case AutoBaudMode::FallingEdge:
        edge = line_->edge_to(false, start + 1);
        bits = 2;
        break;
    case AutoBaudMode::Frame0x7F:
        edge = line_->edge_to(false, start + 1);
        bits = 8;
        break;
    case AutoBaudMode::Frame0x55:
        edge = line_->edge_to(false, start + 1, 4);
        bits = 8;
        break;
    }
    if (!edge)
        return std::nullopt;
    return (*edge - start) / bits;
}

void FrameReceiver::look() {
    if (!enabled_ || !line_ || pending_)
        return;
    auto start = line_->edge_to(false, search_from_);
    if (!start)
        return;
    Settings settings = settings_();
    bool measuring = measure_.has_value();
    Picoseconds bit_time = settings.bit_time;
    if (measuring) {
        // The measuring edge may lie in a later frame; until the line holds it, keep waiting.
        auto measured = measurement(*start);
        if (!measured)
            return;
        bit_time = *measured;
    }
    if (bit_time == 0)
        return;
    // With a bit time of 100, 8 word bits and one stop bit, this is 900 + 50 = 950 after the start
    // edge.
    Picoseconds stop_sample =
        *start + (1 + settings.format.word_bits) * bit_time + stop_sample_offset(bit_time, settings.format);
    pending_start_ = *start;
    pending_bit_time_ = bit_time;
    pending_measuring_ = measuring;
    pending_ = clock_.schedule_at(stop_sample, [this] {
        pending_ = 0;
        decode(pending_start_, pending_bit_time_, pending_measuring_);
    });
}

FrameReceiver::Sample FrameReceiver::sample(Picoseconds middle, Picoseconds bit_time,
                                            unsigned oversampling) const {
    // With a bit time of 1600 and oversampling 16, the samples lie 100 before, at and 100 after
    // the middle.
    Picoseconds spread = bit_time / oversampling;
    bool a = line_->level_at(middle - spread), b = line_->level_at(middle),
         c = line_->level_at(middle + spread);
    return {(a + b + c) >= 2, !(a == b && b == c)};
}

std::optional<ReceivedFrame> FrameReceiver::take_whole(Picoseconds start, Picoseconds bit_time,
                                                       Picoseconds stop_at, const Settings& settings) const {
    std::optional<SerialLine::Frame> sent = line_->frame_from(start);
    unsigned bits = settings.format.word_bits;
    if (!sent || !sent->whole || sent->bits != bits || settings.oversampling < 2)
        return std::nullopt;
    // Sample n of bit k (0 the start bit) lies k bit times of ours from the start, bit k of the sender's
    // k bit times of its own: the offset between them grows with k, so the first and the last bit bound
    // every other.
    Picoseconds spread = bit_time / settings.oversampling;
    // With our bit time 100, oversampling 16 and 8 word bits, the last bit is sampled from 844 to
    // 856, which fits sender bit times from 96 to 105.
    auto inside = [&](unsigned k) {
        Picoseconds middle = start + k * bit_time + bit_time / 2;
        return middle - spread >= start + k * sent->bit_time &&
               middle + spread < start + (k + 1) * sent->bit_time;
    };
    if (!inside(0) || !inside(bits) || stop_at - spread < sent->stop_edge())
        return std::nullopt;
    // A next start bit at or before the last stop sample would show up there as noise or a framing
    // error, so such a frame is sampled instead.
    std::optional<Picoseconds> next_start = line_->edge_to(false, sent->stop_edge());
    if (next_start && *next_start <= stop_at + spread)
        return std::nullopt;
    ReceivedFrame frame;
    frame.word = sent->word;
    frame.parity_error = !frame_parity_ok(frame.word, settings.format);
    return frame;
}

void FrameReceiver::decode(Picoseconds start, Picoseconds bit_time, bool measuring) {
    Settings settings = settings_();
    const FrameFormat& format = settings.format;
    unsigned oversampling = settings.oversampling;
    // Uses the bit time look() settled on, which may be a measured one, not the one in settings.
    Picoseconds stop_at = start + (1 + format.word_bits) * bit_time + stop_sample_offset(bit_time, format);
    if (!measuring) {
        if (std::optional<ReceivedFrame> whole = take_whole(start, bit_time, stop_at, settings)) {
            // The search resumes right behind the stop sample, not at the frame's nominal end, so
            // an early start bit from a faster sender is still found.
            search_from_ = stop_at + 1;
            line_->forget_before(stop_at);
            deliver_(*whole);
            look();
            return;
        }
    }
    Sample start_bit = sample(start + bit_time / 2, bit_time, oversampling);
    // A measurement stays armed on this path and applies to the next start edge.
    if (start_bit.level) {
        // A glitch, not a start bit: look again behind it.
        search_from_ = start + bit_time / 2 + 1;
        look();
        return;
    }
    ReceivedFrame frame;
    frame.noise = start_bit.noise;
    for (unsigned i = 0; i < format.word_bits; ++i) {
        Sample bit = sample(start + (i + 1) * bit_time + bit_time / 2, bit_time, oversampling);
        frame.word |= static_cast<uint16_t>(bit.level) << i;
        frame.noise |= bit.noise;
    }
    Sample stop = sample(stop_at, bit_time, oversampling);
    frame.noise |= stop.noise;
    frame.framing_error = !stop.level;
    frame.parity_error = !frame_parity_ok(frame.word, format);
    // Set before the callbacks, so a look() they trigger cannot find this frame again. A line held
    // low gives one framing error and then nothing until it rises and falls again.
    search_from_ = stop_at + 1;

    if (measuring) {
        // Moved out and cleared first, so that done can arm a new measurement.
        Measure measure = std::move(*measure_);
        measure_.reset();
        bool fits = !frame.framing_error && fits_mode(measure.mode, frame.word);
        if (fits && measure.mode == AutoBaudMode::Frame0x55) {
            // The start bit alone must give the same rate as the eight bits after it.
            auto rise = line_->edge_to(true, start + 1);
            Picoseconds start_bit_time = rise ? *rise - start : 0;
            Picoseconds difference =
                start_bit_time > bit_time ? start_bit_time - bit_time : bit_time - start_bit_time;
            // Allows one eighth of a bit: for a bit time of 800, a start bit from 700 to 900
            // passes.
            fits = difference * 8 <= bit_time;
        }
        line_->forget_before(stop_at);
        measure.done(fits ? std::optional<Picoseconds>(bit_time) : std::nullopt);
        if (fits)
            deliver_(frame);
    } else {
        line_->forget_before(stop_at);
        deliver_(frame);
    }
    // The line may already hold the next start edge, for which no further listener call need come.
    look();
}

} // namespace vstm32

/*
 * Follows the scan through three modes. In Exact, a block start on a DMA channel triggered by TIM5
 * begins a recording. In Recording, the hooks store the state of the parts after the scan's
 * events, and when the fourth block begins, frames_repeat decides between freezing and recording
 * anew. In Steady, one clock event per DMA beat compares memory and pins, and thaw_at rebuilds the
 * blocks from two recorded moments a frame apart.
 */
#include "sim/front_matrix/steady_scan.h"

#include <cstring>

namespace vsim {
namespace {

using vstm32::Gpdma;
using vstm32::Picoseconds;

constexpr uint32_t kLlrAddress = 0xFFFCu;
constexpr uint32_t kNodeBytes = 6 * 4; // every register a node may update
constexpr uint32_t kInterruptEnables = 0x7F00u;
// Two frames show that the pattern repeats; a third that what grows, grows evenly.
constexpr size_t kRecordedFrames = 3;

unsigned trigger_of(uint32_t tr2) {
    return (tr2 >> 16) & 0x3Fu;
}

} // namespace

SteadyScan::SteadyScan(vstm32::Machine& machine, vstm32::Timer& tim5, vstm32::Timer& tim8, vstm32::Spi& spi2,
                       vstm32::Gpdma& dma, vdev::LedMatrix& matrix, SteadyScanWiring wiring)
    : machine_(machine), tim5_(tim5), tim8_(tim8), spi2_(spi2), dma_(dma), matrix_(matrix),
      wiring_(std::move(wiring)) {
    for (vstm32::Timer* timer : {&tim5_, &tim8_}) {
        timer->on_touch = [this] { touched(); };
        timer->after_event = [this] { after_event(); };
    }
    spi2_.on_touch = [this] {
        if (dma_.serving() != channel_) // the scan's own beats are part of the pattern
            touched();
    };
    spi2_.after_event = [this] { after_event(); };
    dma_.on_touch = [this](unsigned channel) {
        if (channel == channel_ || channel == Gpdma::kChannels)
            touched();
    };
    dma_.after_event = [this](unsigned channel) { after_dma_event(channel); };
    matrix_.on_touch = [this] { touched(); };
    matrix_.on_scan_changed = [this] { scan_changed(); };
    matrix_.before_observe = [this] { observe(); };
}

SteadyScan::~SteadyScan() {
    if (check_event_)
        machine_.clock().cancel(check_event_);
}

void SteadyScan::set_enabled(bool enabled) {
    touched();
    enabled_ = enabled;
}

// thaw_at and observe pick the parts by index, so their order here must match the indices there.
SteadyScan::Moment SteadyScan::moment(bool beat) const {
    vstm32::SteadyState latch;
    latch.put(wiring_.latch_level());
    return {machine_.clock().now(),
            beat,
            {tim5_.steady_state(), tim8_.steady_state(), spi2_.steady_state(), dma_.steady_state(channel_),
             matrix_.steady_state(), latch}};
}

void SteadyScan::after_event() {
    if (mode_ == Mode::Recording)
        moments_.push_back(moment(false));
}

void SteadyScan::after_dma_event(unsigned channel) {
    // Counted for every channel and in every mode, so that a start is noticed whichever channel
    // turns out to run the scan.
    uint64_t blocks = dma_.blocks_done(channel);
    bool block_began = blocks != blocks_seen_[channel];
    blocks_seen_[channel] = blocks;
    if (mode_ == Mode::Exact) {
        uint32_t tr2 = dma_.reg(Gpdma::channel_offset(channel, Gpdma::Tr2));
        if (enabled_ && block_began && trigger_of(tr2) == vstm32::kDmaTriggerTim5Trgo)
            start_recording(channel);
        return;
    }
    if (mode_ != Mode::Recording || channel != channel_)
        return;
    if (!block_began) {
        moments_.push_back(moment(true));
        return;
    }
    frame_starts_.push_back(moments_.size());
    moments_.push_back(moment(true));
    // The starts include 0, so the size passes 3 when the fourth block begins, which closes the
    // third frame.
    if (frame_starts_.size() <= kRecordedFrames)
        return;
    if (frames_repeat())
        freeze();
    else
        start_recording(channel); // this block is the first of a new pair
}

void SteadyScan::start_recording(unsigned channel) {
    channel_ = channel;
    moments_.clear();
    frame_starts_ = {0};
    memory_.clear();
    pins_ = wiring_.pins();
    auto ch = [&](uint32_t r) { return dma_.reg(Gpdma::channel_offset(channel, r)); };
    // Base 0x20010000 and link offset 0x1230 give the node 0x20011230.
    uint32_t node = (ch(Gpdma::Lbar) & 0xFFFF0000u) | (ch(Gpdma::Llr) & kLlrAddress);
    uint32_t table = ch(Gpdma::Sar), table_size = ch(Gpdma::Br1) & 0xFFFFu;
    if (!machine_.is_memory(node, kNodeBytes, false) || !machine_.is_memory(table, table_size, false) ||
        machine_.is_memory(ch(Gpdma::Dar), 1, true)) {
        mode_ = Mode::Exact; // only a scan from memory into a peripheral repeats this way
        return;
    }
    for (auto [address, size] : {std::pair{node, kNodeBytes}, std::pair{table, table_size}}) {
        // The device address serves directly as a host pointer, which is why is_memory had to
        // accept the range first.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(uintptr_t{address});
        memory_.push_back({address, std::vector<uint8_t>(bytes, bytes + size)});
    }
    moments_.push_back(moment(true));
    mode_ = Mode::Recording;
}

// With 10 moments in a frame there must be 31: three frames and the beat that opens the fourth.
// The loop then runs i from 0 to 10, so that opening beat is compared too. A period of zero is
// refused because phase_at divides by it.
bool SteadyScan::frames_repeat() const {
    size_t frame = frame_starts_[1];
    Picoseconds period = moments_[frame].time - moments_[0].time;
    if (moments_.size() != kRecordedFrames * frame + 1 || period == 0)
        return false;
    for (size_t i = 0; i + 2 * frame < moments_.size(); ++i) {
        const Moment &a = moments_[i], &b = moments_[i + frame], &c = moments_[i + 2 * frame];
        if (b.time - a.time != period || c.time - b.time != period)
            return false;
        for (size_t part = 0; part < a.parts.size(); ++part)
            if (!a.parts[part].same_phase(b.parts[part]) || !b.parts[part].same_phase(c.parts[part]) ||
                !a.parts[part].advances_evenly(b.parts[part], c.parts[part]))
                return false;
    }
    return !interrupts_enabled() && unchanged();
}

// Freezing drops the events that would raise an interrupt, so with one enabled the scan is not
// frozen.
bool SteadyScan::interrupts_enabled() const {
    return tim5_.reg(vstm32::Timer::Dier) || tim8_.reg(vstm32::Timer::Dier) || spi2_.reg(vstm32::Spi::Ier) ||
           (dma_.reg(Gpdma::channel_offset(channel_, Gpdma::Cr)) & kInterruptEnables);
}

bool SteadyScan::memory_unchanged() const {
    for (const MemoryCopy& copy : memory_)
        if (std::memcmp(reinterpret_cast<const void*>(uintptr_t{copy.address}), copy.bytes.data(),
                        copy.bytes.size()) != 0)
            return false;
    return true;
}

void SteadyScan::freeze() {
    // Each restore needs a moment and its twin one frame later, from which the growth per frame
    // follows: with 10 moments a frame, 0 to 19 stay.
    moments_.resize(2 * frame_starts_[1]); // the first two frames stand for all
    tim5_.freeze();
    tim8_.freeze();
    spi2_.freeze();
    dma_.freeze(channel_);
    start_ = moments_[0].time;
    period_ = moments_[frame_starts_[1]].time - start_;
    beats_.clear();
    for (size_t i = 0; i < frame_starts_[1]; ++i)
        if (moments_[i].beat)
            beats_.push_back(moments_[i].time - start_);
    mode_ = Mode::Steady;
    check_frame_ = kRecordedFrames; // now is the first beat of the frame after them
    check_beat_ = 0;
    schedule_check();
}

// Steps to the next beat before booking it. After freeze, with 16 beats a frame, the first check
// falls on beat 1 of frame 3; with a single beat, on beat 0 of frame 4.
void SteadyScan::schedule_check() {
    if (++check_beat_ == beats_.size()) {
        check_beat_ = 0;
        ++check_frame_;
    }
    Picoseconds when = start_ + check_frame_ * period_ + beats_[check_beat_];
    check_event_ = machine_.clock().schedule_at(when, [this] {
        check_event_ = 0;
        check();
    });
}

// Start 100, period 50, time 230: 130 have passed, so frames is 2 and the matching recorded time
// is 130. Moments at 100, 120 and 140 then give phase 1. Of several moments at one time the last
// is taken, the state after all of them.
size_t SteadyScan::phase_at(Picoseconds time, uint64_t& frames) const {
    Picoseconds since = time - start_;
    frames = since / period_;
    Picoseconds at = start_ + since % period_;
    size_t phase = 0;
    for (size_t i = 1; i < frame_starts_[1] && moments_[i].time <= at; ++i)
        phase = i;
    return phase;
}

void SteadyScan::thaw_at(Picoseconds time, bool with_matrix) {
    // Set first, so that a touch raised while restoring does not thaw a second time.
    mode_ = Mode::Exact;
    if (machine_.clock().now() < start_ + kRecordedFrames * period_)
        return; // the clock started again (a reboot): the blocks are being reset
    machine_.clock().cancel(check_event_);
    check_event_ = 0;
    uint64_t frames = 0;
    size_t phase = phase_at(time, frames);
    const Moment &at = moments_[phase], &later = moments_[phase + frame_starts_[1]];
    vstm32::SteadyReader latch(at.parts[5], later.parts[5], frames);
    wiring_.set_latch_level(latch.get());
    tim5_.restore(at.parts[0], later.parts[0], frames);
    tim8_.restore(at.parts[1], later.parts[1], frames);
    spi2_.restore(at.parts[2], later.parts[2], frames);
    dma_.restore(channel_, at.parts[3], later.parts[3], frames);
    if (with_matrix)
        matrix_.restore(at.parts[4], later.parts[4], frames);
    // The restored count has moved on by the skipped frames; with a stale copy the next DMA event
    // would pass for a block start.
    blocks_seen_[channel_] = dma_.blocks_done(channel_);
}

// Also drops a half-made recording: the next block start begins afresh.
void SteadyScan::touched() {
    if (mode_ == Mode::Steady)
        thaw();
    mode_ = Mode::Exact;
}

// The matrix is already at now, changed by its port: the blocks follow it to now.
void SteadyScan::scan_changed() {
    // Restoring the matrix here would undo the change its port has just made.
    if (mode_ == Mode::Steady)
        thaw_at(machine_.clock().now(), false);
    mode_ = Mode::Exact;
}

void SteadyScan::check() {
    if (!unchanged()) {
        thaw_at(machine_.clock().now() - 1, true); // this beat is still to come, and reads the new bytes
        return;
    }
    schedule_check();
}

// Bytes written since the last beat are read by the next one: the matrix is as recorded until then.
void SteadyScan::observe() {
    if (mode_ != Mode::Steady)
        return;
    uint64_t frames = 0;
    size_t phase = phase_at(machine_.clock().now(), frames);
    // The blocks stay frozen and the mode stays Steady, so a look costs no new recording.
    matrix_.restore(moments_[phase].parts[4], moments_[phase + frame_starts_[1]].parts[4], frames);
}

} // namespace vsim

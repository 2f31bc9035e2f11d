/*
 * Alternates between two clock events, the end of a frame's scan and the end of the rest after it,
 * each scheduling the other until stop(). The position in between is computed from values latched
 * at the frame's start.
 */
#include "platform/devices/oled/frame_scan.h"

namespace vdev {
namespace {

constexpr uint64_t kOscillatorBaseHz = 560'000;
constexpr uint64_t kOscillatorStepHz = 40'000;
constexpr unsigned kRowClocksBesidesPrecharge = 16;

} // namespace

FrameScan::FrameScan(vstm32::VirtualClock& clock, const Ssd1320Registers& registers)
    : clock_(clock), registers_(registers) {}

FrameScan::~FrameScan() {
    clock_.cancel(event_);
}

vstm32::Picoseconds FrameScan::row_period(const Ssd1320Registers& registers) {
    // Clock 0x71 gives 840 kHz divided by 2; pre-charge 0x22 gives 2 + 2 + 16 = 20 clocks, so a
    // row takes 40 / 840000 s, about 47.6 us.
    uint64_t oscillator_hz = kOscillatorBaseHz + kOscillatorStepHz * (registers.clock >> 4);
    uint64_t divide = (registers.clock & 0xFu) + 1;
    uint64_t clocks =
        (registers.precharge_period & 0xFu) + (registers.precharge_period >> 4) + kRowClocksBesidesPrecharge;
    return divide * clocks * vstm32::kPicosPerSecond / oscillator_hz;
}

void FrameScan::start() {
    if (!running())
        begin_frame();
}

void FrameScan::stop() {
    clock_.cancel(event_);
    // Zero is what running() takes as stopped, so start() can begin anew.
    event_ = 0;
    if (on_frame_sync)
        on_frame_sync(false);
}

std::optional<unsigned> FrameScan::scanned_ram_row() const {
    vstm32::Picoseconds now = clock_.now();
    // The end is exclusive: at that instant the counter would equal rows_, one past the last row.
    if (!running() || now < scan_start_ || now >= scan_start_ + rows_ * period_)
        return std::nullopt;
    unsigned counter = static_cast<unsigned>((now - scan_start_) / period_);
    return (start_line_ + counter) % Ssd1320Registers::kRamRows;
}

// Settings written during a frame take effect with the next one.
void FrameScan::begin_frame() {
    if (on_frame_sync)
        on_frame_sync(false);
    scan_start_ = clock_.now();
    period_ = row_period(registers_);
    rows_ = registers_.scanned_rows();
    start_line_ = registers_.start_line;
    event_ = clock_.schedule_in(rows_ * period_, [this] { begin_rest(); });
}

void FrameScan::begin_rest() {
    // Counted before the callbacks, so they see the finished frame included.
    ++frames_;
    if (on_frame_end)
        on_frame_end();
    if (on_frame_sync)
        on_frame_sync(true);
    event_ = clock_.schedule_in(kRestRows * period_, [this] { begin_frame(); });
}

} // namespace vdev

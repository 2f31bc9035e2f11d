#pragma once
// The panel's scan in virtual time. A frame scans the multiplexed rows one after another at the row period
// the clock and pre-charge settings give, then rests for a few rows' time with the frame-sync output high:
// the moment to write RAM ahead of the next scan. Only the frame's two edges are events; where the scan
// stands between them is arithmetic, so an idle panel costs two events a frame.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/devices/oled/ssd1320_registers.h"
#include "platform/stm32u5/core/virtual_clock.h"

namespace vdev {

class FrameScan {
  public:
    static constexpr unsigned kRestRows = 8;

    FrameScan(vstm32::VirtualClock& clock, const Ssd1320Registers& registers);
    ~FrameScan();
    FrameScan(const FrameScan&) = delete;
    FrameScan& operator=(const FrameScan&) = delete;

    // Scanning begins now with a frame; stopping leaves the frame-sync output low.
    void start();
    void stop();
    bool running() const { return event_ != 0; }
    // The RAM row being scanned now; none while the panel rests between frames or does not scan.
    std::optional<unsigned> scanned_ram_row() const;
    uint64_t frames() const { return frames_; }

    static vstm32::Picoseconds row_period(const Ssd1320Registers& registers);

    std::function<void(bool high)> on_frame_sync; // the output's level
    std::function<void()> on_frame_end; // the scan of a frame is over (just before the output rises)

  private:
    void begin_frame();
    void begin_rest();

    vstm32::VirtualClock& clock_;
    const Ssd1320Registers& registers_;
    vstm32::VirtualClock::EventId event_ = 0;
    vstm32::Picoseconds scan_start_ = 0;
    vstm32::Picoseconds period_ = 0;
    unsigned rows_ = 0;
    unsigned start_line_ = 0;
    uint64_t frames_ = 0;
};

} // namespace vdev

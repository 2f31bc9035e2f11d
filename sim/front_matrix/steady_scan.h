#pragma once
// The row scan without its events once it repeats. TIM5, TIM8, SPI2, the scan's DMA channel and the matrix
// are recorded, event by event, over three scan frames (one block of the self-linked DMA node each); when
// they repeat, everything that grows growing evenly, with no interrupt of these blocks enabled, their events
// are dropped, and any later moment is put together from the recorded frame moved on by whole frames.
// Whatever could break the pattern (an access to one of the blocks, a kernel clock change, the matrix's
// power, a command from its port that changes the scan) first brings the blocks back to that moment on the
// exact path; a look at the matrix (its picture, the port's data) brings the matrix alone. The processor
// writes the DMA's node and table as plain memory, unseen: they (and the pins' functions) are compared at
// each DMA beat, the one event left, and a change brings the blocks back to just before that beat, which then
// reads the new bytes as it would have.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/devices/led_matrix/led_matrix.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/core/steady_state.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/spi/spi.h"
#include "platform/stm32u5/tim/timer.h"

namespace vsim {

// How the scan reaches the matrix besides the blocks: the pins' functions (compared) and the latch line's
// level (restored).
struct SteadyScanWiring {
    std::function<uint32_t()> pins;
    std::function<bool()> latch_level;
    std::function<void(bool)> set_latch_level;
};

class SteadyScan {
  public:
    SteadyScan(vstm32::Machine& machine, vstm32::Timer& tim5, vstm32::Timer& tim8, vstm32::Spi& spi2,
               vstm32::Gpdma& dma, vdev::LedMatrix& matrix, SteadyScanWiring wiring);
    ~SteadyScan();
    SteadyScan(const SteadyScan&) = delete;
    SteadyScan& operator=(const SteadyScan&) = delete;

    // Off: every beat simulated (back on the exact path at once).
    void set_enabled(bool enabled);
    bool steady() const { return mode_ == Mode::Steady; }

  private:
    enum class Mode { Exact, Recording, Steady };
    struct Moment {
        vstm32::Picoseconds time;
        bool beat;                                // the scan channel's event
        std::array<vstm32::SteadyState, 6> parts; // tim5, tim8, spi2, channel, matrix, latch line
    };
    struct MemoryCopy {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };

    Moment moment(bool beat) const;
    void after_event();
    void after_dma_event(unsigned channel);
    void touched();
    void start_recording(unsigned channel);
    bool frames_repeat() const;
    bool interrupts_enabled() const;
    bool memory_unchanged() const;
    bool unchanged() const { return memory_unchanged() && wiring_.pins() == pins_; }
    void freeze();
    void thaw() { thaw_at(machine_.clock().now(), true); }
    void scan_changed();
    void schedule_check();
    void check();
    void observe();
    // The recorded moment that stands for a time, and the whole frames since it.
    size_t phase_at(vstm32::Picoseconds time, uint64_t& frames) const;
    void thaw_at(vstm32::Picoseconds time, bool with_matrix);

    vstm32::Machine& machine_;
    vstm32::Timer& tim5_;
    vstm32::Timer& tim8_;
    vstm32::Spi& spi2_;
    vstm32::Gpdma& dma_;
    vdev::LedMatrix& matrix_;
    SteadyScanWiring wiring_;
    bool enabled_ = true;
    Mode mode_ = Mode::Exact;
    unsigned channel_ = vstm32::Gpdma::kChannels;
    std::array<uint64_t, vstm32::Gpdma::kChannels> blocks_seen_{};
    std::vector<Moment> moments_;
    std::vector<size_t> frame_starts_; // indices into moments_ where a DMA block began
    std::vector<MemoryCopy> memory_;
    uint32_t pins_ = 0;
    vstm32::Picoseconds start_ = 0; // the first recorded frame's start
    vstm32::Picoseconds period_ = 0;
    std::vector<vstm32::Picoseconds> beats_; // the beats' offsets within a frame
    uint64_t check_frame_ = 0;
    size_t check_beat_ = 0;
    vstm32::VirtualClock::EventId check_event_ = 0;
};

} // namespace vsim

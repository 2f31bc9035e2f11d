#pragma once
// The front LED matrix, 72 x 16 RGB: the driver chain on the OCTOSPI port (DCLK, SDI on D0, LE on D1), the
// row register on SPI2 latched by TIM5 channel 2 (PA1), the grey clock from TIM8 channel 4N, and the
// open-drain power-enable line PB12 with its pull-up, which this model (or a test) may also pull low.
//
// Driver chip k drives columns 24k..24k+23; scan line s of every chip is column s of its 24; chip output o
// is row 15 - o for outputs 0..7 and row o - 8 for outputs 8..15. A column emits while the row register
// selects it during a grey-clock burst, with the grey values of the scan line the chips show in that burst;
// what a person sees is what each LED emitted over the last scan, composed only when asked for.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/devices/led_matrix/led_driver_chain.h"
#include "platform/devices/led_matrix/row_register.h"
#include "platform/stm32u5/core/steady_state.h"
#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/tim/timer.h"

namespace vdev {

struct Rgb16 {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    bool operator==(const Rgb16&) const = default;
};

struct LedPicture {
    static constexpr unsigned kWidth = 72;
    static constexpr unsigned kHeight = 16;
    std::array<Rgb16, kWidth * kHeight> pixels{};
    const Rgb16& at(unsigned row, unsigned column) const { return pixels[row * kWidth + column]; }
    bool dark() const;
};

class LedMatrix {
  public:
    static constexpr unsigned kColumnsPerChip = 24;
    // A column is in the picture while it emitted within the chips' last scan (one burst a scan line) and the
    // grey clock has not stopped for longer than this.
    static constexpr vstm32::Picoseconds kPersistence = 1 * vstm32::kPicosPerMilli;

    LedMatrix(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId power_pin,
              vstm32::PinId latch_pin);

    // From the OCTOSPI port: bytes on `lines` data lines, and the clock stopping with the lines low.
    void port_data(std::span<const uint8_t> bytes, unsigned lines);
    void port_idle();
    // A byte shifted into the row register.
    void row_data(uint8_t byte) { rows_.shift_byte(byte); }
    // Grey-clock pulses on the chips' GCLK input.
    void grey_clock(const vstm32::PulseTrain& train);

    // Someone else pulls the power-enable line low (or lets it go).
    void pull_power_low(bool low);
    bool powered() const { return chain_.powered(); }

    // What a person would see now.
    LedPicture picture() const;
    const LedDriverChain& chain() const { return chain_; }
    uint8_t row_outputs() const {
        observe();
        return rows_.outputs();
    }

    // For a repeating scan run without its events: told before the power changes the matrix, after data
    // from the port changed what the scan does (a vsync, the scan lines, operation), and before the matrix's
    // state is looked at or the port changes it.
    std::function<void()> on_touch;
    std::function<void()> on_scan_changed;
    std::function<void()> before_observe;
    // What the scan changes: the row register, the columns' light, the chain's scan line.
    vstm32::SteadyState steady_state() const;
    void restore(const vstm32::SteadyState& at, const vstm32::SteadyState& later, uint64_t repetitions);

    // Protocol misuse: the board ends a strict run with it, or reports it.
    std::function<void(const std::string&)> on_misuse;

  private:
    struct ColumnLight {
        bool ever = false;
        uint64_t burst = 0;
        unsigned scan_line = 0;
    };
    // What the chain's data and commands may change of the scan.
    std::array<unsigned, 5> scan_signature() const;
    void from_port(const std::function<void()>& deliver);
    void touch() {
        if (on_touch)
            on_touch();
    }
    void observe() const {
        if (before_observe)
            before_observe();
    }
    void misuse(const std::string& text) {
        if (on_misuse)
            on_misuse(text);
    }

    vstm32::VirtualClock& clock_;
    vstm32::PinNets& pins_;
    vstm32::PinId power_pin_;
    LedDriverChain chain_;
    RowRegister rows_;
    std::array<ColumnLight, kColumnsPerChip> lights_{};
    uint64_t bursts_ = 0;
    vstm32::Picoseconds last_burst_ = 0;
    bool reported_unpowered_ = false;
    bool reported_unsynchronised_ = false;
};

} // namespace vdev

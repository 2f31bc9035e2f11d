#pragma once
// The back display: an SSD1320 controller with its 160 x 80 grey OLED panel, on an SPI bus (bytes with the
// chip-select level), a data/command line, the panel supply enable (pulled down on the module) and the
// frame-sync output it pulses once a frame.
//
// Its logic runs from the board's rail: it comes up with the board, is held in reset for a while after power
// comes, and keeps its RAM and settings across resets of the microcontroller. It refuses what the controller
// would not take and reports each refusal: a byte while its logic is unpowered or still in reset, an unknown
// command or a refused parameter, data while a command waits for its parameters, data past the end of the
// write window, display on without the panel supply. It counts torn writes: data bytes that land in the RAM
// row the panel is scanning at that moment.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices/oled/frame_scan.h"
#include "platform/devices/oled/oled_picture.h"
#include "platform/devices/oled/ssd1320_commands.h"
#include "platform/devices/oled/ssd1320_registers.h"
#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/gpio/pin_nets.h"

namespace vdev {

struct OledWiring {
    vstm32::PinId data_command;  // low: command, high: data
    vstm32::PinId supply_enable; // high: panel supply on
    vstm32::PinId frame_sync;    // the controller's output
};

class Ssd1320 {
  public:
    static constexpr vstm32::Picoseconds kResetTime = 100 * vstm32::kPicosPerMicro;
    static constexpr size_t kRamSize = Ssd1320Registers::kRamColumns * Ssd1320Registers::kRamRows;

    Ssd1320(vstm32::VirtualClock& clock, vstm32::PinNets& pins, const OledWiring& wiring);
    ~Ssd1320();
    Ssd1320(const Ssd1320&) = delete;
    Ssd1320& operator=(const Ssd1320&) = delete;

    // One byte off the bus; the controller has no output on it.
    void receive(uint8_t byte, bool chip_select_high);
    // The logic supply; on from construction. Power brings the reset values and a RAM of noise.
    void set_logic_supply(bool on);

    // Test face.
    const Ssd1320Registers& registers() const { return registers_; }
    const std::vector<uint8_t>& ram() const { return ram_; }
    bool panel_supply() const { return pins_.level(wiring_.supply_enable); }
    bool lit() const;
    // The picture the RAM and registers give now, and the one the last frame's scan showed.
    OledPicture picture() const;
    const OledPicture& shown() const { return shown_; }
    uint64_t frames() const { return scan_.frames(); }
    uint64_t torn_writes() const { return torn_writes_; }
    uint64_t data_bytes() const { return data_bytes_; }
    const std::vector<std::string>& refusals() const { return refusals_; }

    // Each refusal as it happens.
    std::function<void(const std::string&)> on_refusal;
    // The shown picture changed (checked at the end of each frame's scan).
    std::function<void(const OledPicture&, vstm32::Picoseconds)> on_picture;

  private:
    void power_up();
    void command_byte(uint8_t byte);
    void data_byte(uint8_t byte);
    bool advance_pointer();
    void refuse(const std::string& what);
    void frame_ended();
    void show_now();

    vstm32::VirtualClock& clock_;
    vstm32::PinNets& pins_;
    OledWiring wiring_;
    Ssd1320Registers registers_;
    std::vector<uint8_t> ram_;
    FrameScan scan_;
    bool powered_ = false;
    bool in_reset_ = false;
    vstm32::VirtualClock::EventId reset_event_ = 0;
    const Ssd1320Command* pending_ = nullptr; // a command waiting for its parameters
    std::vector<uint8_t> parameters_;
    bool window_full_ = false;
    bool changed_ = true;
    OledPicture shown_;
    uint64_t torn_writes_ = 0;
    uint64_t data_bytes_ = 0;
    std::vector<std::string> refusals_;
};

} // namespace vdev

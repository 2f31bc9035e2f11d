#pragma once
// Three daisy-chained constant-current LED driver chips on one data clock (DCLK), data input (SDI) and latch
// enable (LE). Each chip has three colour units (red, green, blue), 16 outputs each, and keeps a 16-bit grey
// value per output for each of its scan lines; the frame's rows are its outputs and its scan lines are the
// columns the row register selects.
//
// Every DCLK cycle shifts SDI into the chain: 48 bits a chip, the first bit sent ending in the farthest chip,
// a chip's last 16 bits for its red unit, the 16 before for green, the first 16 for blue. When LE falls, the
// number of cycles it was high chooses the command; data commands (data latch, configuration writes) act on
// what the chain holds. A data latch writes one output of each colour unit at the write position, which
// steps through the outputs of each scan line and wraps at the end of the frame; a vsync restarts both the
// write position and the scan at scan line 0. Each grey-clock burst shows the next scan line.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vdev {

enum class LedDriverCommand : unsigned {
    None = 0,
    DataLatch = 1,
    WriteCfg5Dbg = 2,
    Vsync = 3,
    WriteCfg1 = 4,
    ReadCfg1 = 5,
    WriteCfg2 = 6,
    ReadCfg2 = 7,
    WriteCfg3 = 8,
    ReadCfg3 = 9,
    WriteCfg4 = 10,
    ReadCfg4 = 11,
    EnOp = 12,
    DisOp = 13,
    Preactive = 14,
    Mbist = 15,
};

class LedDriverChain {
  public:
    static constexpr unsigned kChips = 3;
    static constexpr unsigned kColours = 3; // red, green, blue
    static constexpr unsigned kOutputs = 16;
    static constexpr unsigned kMaxScanLines = 32;
    static constexpr unsigned kChainBits = kChips * kColours * 16;
    enum Colour : unsigned { Red = 0, Green = 1, Blue = 2 };

    // One byte of the two-wire port: four DCLK cycles, the first in bits 7 (LE) and 6 (SDI).
    void clock_byte(uint8_t byte);
    // DCLK stopped with both lines low: a command whose LE is still high ends now.
    void lines_low();
    // Supply on or off; off loses every register and grey value.
    void power(bool on);
    bool powered() const { return powered_; }
    // A burst of grey-clock pulses: the scan line it shows, or none while operation is disabled.
    std::optional<unsigned> grey_clock_burst(unsigned pulses);

    bool operating() const { return operating_; }
    unsigned scan_lines() const;
    uint16_t grey(unsigned chip, unsigned scan_line, unsigned output, Colour colour) const {
        return grey_[chip][scan_line][output][colour];
    }
    // Configuration register 1..4 of a chip's colour unit.
    uint16_t config(unsigned chip, Colour colour, unsigned index) const {
        return config_[chip][colour][index - 1];
    }
    // The scan line the next grey-clock burst shows; set when a repeating scan is put forward.
    unsigned scan_line() const { return scan_line_; }
    void restore_scan_line(unsigned line) { scan_line_ = line; }
    unsigned vsyncs_since_enable() const { return vsyncs_since_enable_; }
    uint64_t commands(LedDriverCommand command) const { return commands_[static_cast<unsigned>(command)]; }

    // Protocol misuse a real chain would not take as meant.
    std::function<void(const std::string&)> on_misuse;

  private:
    void shift_in(uint64_t bits_in, unsigned count);
    void end_command();
    void execute(unsigned le_cycles, unsigned bits);
    void latch_data();
    void write_config(unsigned index);
    uint16_t word(unsigned chip, Colour colour) const {
        return static_cast<uint16_t>(chain_[chip] >> (16 * colour));
    }
    void misuse(const std::string& text) {
        if (on_misuse)
            on_misuse("LED driver: " + text);
    }

    bool powered_ = false;
    bool operating_ = false;
    bool preactive_ = false;
    std::array<uint64_t, kChips> chain_{}; // 48 bits a chip, chip 0 nearest the controller
    unsigned le_cycles_ = 0;
    unsigned bits_ = 0; // cycles since the last command
    unsigned write_position_ = 0;
    unsigned scan_line_ = 0;
    unsigned vsyncs_since_enable_ = 0;
    std::array<std::array<std::array<uint16_t, 4>, kColours>, kChips> config_{};
    std::array<std::array<std::array<std::array<uint16_t, kColours>, kOutputs>, kMaxScanLines>, kChips>
        grey_{};
    std::array<uint64_t, 16> commands_{};
};

} // namespace vdev

#pragma once
// The virtual board: the microcontroller with its peripheral models and the outside devices, wired as on the
// device, and the image loaded on it. Boots the image, reboots it after a reset, collects what it sends out.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/tamp/tamp.h"

namespace vsim {

struct BoardOptions {
    uint64_t seed = 1;
    bool debugger_attached = false;
    bool strict = false;
};

class Board {
  public:
    explicit Board(const BoardOptions& options = {});
    virtual ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    vstm32::Machine& machine() { return machine_; }
    vstm32::Tamp& tamp() { return tamp_; }

    // Runs the image from its reset vector until the run ends or `until` (virtual time) is reached.
    vstm32::RunResult boot(vstm32::Picoseconds until);
    // What a system reset does before the next boot: memory and peripherals cleared, the backup domain kept.
    void reset_for_reboot();

    vstm32::Picoseconds now() { return machine_.clock().now(); }
    // The device log as the log port sent it.
    const std::string& log() const { return log_; }
    // Called with every byte of the device log as it is sent.
    std::function<void(char)> on_log_byte;
    // The board's own remarks (unmodelled registers and the like).
    std::function<void(const std::string&)> on_report;

  private:
    vstm32::Machine machine_;
    vstm32::Tamp tamp_;
    std::string log_;
};

} // namespace vsim

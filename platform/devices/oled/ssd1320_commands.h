#pragma once
// The SSD1320 command set as far as this board's driver uses it: each command's opcode, how many bytes follow
// it, and what it does to the registers. Parameters are sent with data/command low, like the opcode.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/devices/oled/ssd1320_registers.h"

namespace vdev {

struct Ssd1320Command {
    uint8_t opcode;
    unsigned parameters;
    const char* name;
    // Applies the command; answers why the controller refuses it.
    std::optional<std::string> (*apply)(Ssd1320Registers& registers, std::span<const uint8_t> parameters);
};

// The command of this opcode, or null when the controller does not know it.
const Ssd1320Command* ssd1320_command(uint8_t opcode);

} // namespace vdev

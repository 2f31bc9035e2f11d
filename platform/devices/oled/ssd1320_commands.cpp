/*
 * Holds the table of commands the controller accepts, each with its opcode, parameter count, name
 * and the function that applies it. The caller looks up an opcode, gathers that many parameter
 * bytes and then calls the function, which writes the registers or returns the reason for a
 * refusal. The functions do not check how many bytes they get, so the counts in the table must
 * match what they read.
 */
#include "platform/devices/oled/ssd1320_commands.h"

#include <algorithm>
#include <iterator>

namespace vdev {
namespace {

using Registers = Ssd1320Registers;
using Params = std::span<const uint8_t>;
using Result = std::optional<std::string>;

// Field and value are template arguments, so an on/off pair such as 0xA4 and 0xA5 needs no
// parameter byte and shares one body.
template <bool Registers::*Field, bool Value> Result set_flag(Registers& r, Params) {
    r.*Field = Value;
    return std::nullopt;
}

// Takes any value; needs one parameter, as p[0] is read unchecked.
template <uint8_t Registers::*Field> Result set_byte(Registers& r, Params p) {
    r.*Field = p[0];
    return std::nullopt;
}

// A byte that counts COM rows or lines, below the controller's 160.
template <uint8_t Registers::*Field> Result set_row_number(Registers& r, Params p) {
    // The check comes before the write, so a refused value leaves the register as it was.
    if (p[0] >= Registers::kRamRows)
        return "value " + std::to_string(p[0]) + " beyond the last row";
    r.*Field = p[0];
    return std::nullopt;
}

Result set_multiplex(Registers& r, Params p) {
    // The byte is one less than the number of rows: 79 means 80 rows, and 15, the least accepted,
    // means 16.
    if (p[0] < 15 || p[0] >= Registers::kRamRows)
        return "multiplex ratio " + std::to_string(p[0] + 1) + " outside 16..160";
    r.multiplex = p[0];
    return std::nullopt;
}

Result set_addressing(Registers& r, Params p) {
    if (p[0] > 1)
        return "addressing mode " + std::to_string(p[0]) + " unknown";
    r.vertical_addressing = p[0] == 1;
    return std::nullopt;
}

// A window command also moves the address pointer to the window's start.
template <Ssd1320Window Registers::*Window, uint8_t Registers::*Pointer, unsigned Limit>
Result set_window(Registers& r, Params p) {
    // Checking the order and the last value is enough to bound both ends. A window of one, such as
    // 5..5, passes; 10..9 is refused, and neither window nor pointer moves.
    if (p[0] > p[1] || p[1] >= Limit)
        return "window " + std::to_string(p[0]) + ".." + std::to_string(p[1]) + " outside 0.." +
               std::to_string(Limit - 1);
    r.*Window = Ssd1320Window{p[0], p[1]};
    r.*Pointer = p[0];
    return std::nullopt;
}

Result set_d8(Registers& r, Params p) {
    // Copies as many bytes as were gathered, so the count in the table must not exceed the size of
    // the array.
    std::copy(p.begin(), p.end(), r.d8.begin());
    return std::nullopt;
}

Result set_grey_levels(Registers& r, Params p) {
    std::copy(p.begin(), p.end(), r.grey_levels.begin());
    return std::nullopt;
}

// Gives 0xE3 an entry, so that it is accepted rather than refused as unknown.
Result nothing(Registers&, Params) {
    return std::nullopt;
}

// A wrong count here would shift the reading of all that follows: too high and the next opcode is
// swallowed as a parameter, too low and a parameter is taken for an opcode.
const Ssd1320Command kCommands[] = {
    {0x20, 1, "addressing mode", set_addressing},
    {0x21, 2, "column window", set_window<&Registers::columns, &Registers::column, Registers::kRamColumns>},
    {0x22, 2, "row window", set_window<&Registers::rows, &Registers::row, Registers::kRamRows>},
    {0x81, 1, "contrast", set_byte<&Registers::contrast>},
    {0xA0, 0, "segment order", set_flag<&Registers::segment_remap, false>},
    {0xA1, 0, "segment re-map", set_flag<&Registers::segment_remap, true>},
    {0xA2, 1, "start line", set_row_number<&Registers::start_line>},
    {0xA4, 0, "display follows RAM", set_flag<&Registers::entire_display_on, false>},
    {0xA5, 0, "entire display on", set_flag<&Registers::entire_display_on, true>},
    {0xA6, 0, "normal display", set_flag<&Registers::inverse, false>},
    {0xA7, 0, "inverse display", set_flag<&Registers::inverse, true>},
    {0xA8, 1, "multiplex ratio", set_multiplex},
    {0xAD, 1, "internal reference", set_byte<&Registers::iref>},
    {0xAE, 0, "display off", set_flag<&Registers::display_on, false>},
    {0xAF, 0, "display on", set_flag<&Registers::display_on, true>},
    {0xBC, 1, "pre-charge voltage", set_byte<&Registers::precharge_voltage>},
    {0xBE, Registers::kGreyLevels, "grey-scale table", set_grey_levels},
    {0xC0, 0, "COM scan normal", set_flag<&Registers::com_remap, false>},
    {0xC8, 0, "COM scan reversed", set_flag<&Registers::com_remap, true>},
    {0xD3, 1, "display offset", set_row_number<&Registers::offset>},
    {0xD5, 1, "clock", set_byte<&Registers::clock>},
    {0xD8, 3, "D8", set_d8},
    {0xD9, 1, "pre-charge period", set_byte<&Registers::precharge_period>},
    {0xDA, 1, "COM pins", set_byte<&Registers::com_pins>},
    {0xDB, 1, "VCOMH level", set_byte<&Registers::vcomh>},
    {0xE3, 0, "no operation", nothing},
};

} // namespace

// Returns null for an unknown opcode. The result points into the static table, so a caller may
// keep it while parameters arrive.
const Ssd1320Command* ssd1320_command(uint8_t opcode) {
    auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                           [opcode](const Ssd1320Command& command) { return command.opcode == opcode; });
    return it == std::end(kCommands) ? nullptr : &*it;
}

} // namespace vdev

#pragma once
// A virtual time as the simulator's lines show it: "1.234 s".

#include <string>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vsim {

std::string seconds_text(vstm32::Picoseconds t);

} // namespace vsim

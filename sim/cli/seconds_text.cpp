/*
 * Divides in double, so a time under half a millisecond prints as 0.000 s.
 */
#include "sim/cli/seconds_text.h"

#include <cstdio>

namespace vsim {

std::string seconds_text(vstm32::Picoseconds t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s",
                  static_cast<double>(t) / static_cast<double>(vstm32::kPicosPerSecond));
    return text;
}

} // namespace vsim

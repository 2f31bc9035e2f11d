#pragma once
// A run that ended inside the image's crash path, and the place the crash came from.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/stm32u5/core/machine.h"
#include "sim/symbols/code_location.h"

namespace vsim {

struct CrashLocation {
    // The crash report's lr (the call of the crash entry); for a fault, the return address into the code
    // that raised it rather than its handler's.
    uintptr_t return_address = 0;
    bool fault = false;
    std::optional<CodeLocation> code; // empty without debug information there
};

// Empty when the run did not end in the crash path.
std::optional<CrashLocation> crash_location(const vstm32::RunResult& result);
// "<function> at <file>:<line>", or the address when the sources are unknown.
std::string describe(const CrashLocation& location);

} // namespace vsim

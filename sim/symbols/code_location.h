#pragma once
// Where a code address lies in the sources, from the debug information of the loaded object that holds it
// (the image, the host executable, a library).

#include <cstdint>
#include <optional>
#include <string>

namespace vsim {

struct CodeLocation {
    std::string function; // the innermost function there, an inlined one included
    std::string file;     // relative to the source tree when inside it
    unsigned line = 0;
};

// The call that returns to return_address (the instruction before it). Empty without debug information.
std::optional<CodeLocation> locate_call(uintptr_t return_address);
// The linked name of the function that holds the call returning to return_address; empty when unknown.
std::string caller_symbol(uintptr_t return_address);

} // namespace vsim

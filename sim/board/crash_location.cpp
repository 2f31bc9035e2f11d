/*
 * Searches the call stack of a finished run for the image's crash entry and turns the address
 * beside it into a source place. A fault takes the run's own return address instead, and describe
 * falls back to the bare address when nothing is known of the code there.
 */
#include "sim/board/crash_location.h"

#include <cstdio>
#include <string_view>

namespace vsim {
namespace {

// The image's one way into its crash report (lib/runtime/check); every check, assertion and fault handler
// calls it.
constexpr std::string_view kCrashEntry = "__mavo_crash_implementation";

} // namespace

std::optional<CrashLocation> crash_location(const vstm32::RunResult& result) {
    const auto& stack = result.call_stack;
    // The last entry is left out so that stack[i + 1] exists; an empty stack gives no pass.
    for (size_t i = 0; i + 1 < stack.size(); ++i) {
        if (caller_symbol(stack[i]) != kCrashEntry)
            continue;
        CrashLocation location;
        location.fault = result.fault_return != 0;
        location.return_address = location.fault ? result.fault_return : stack[i + 1];
        location.code = locate_call(location.return_address);
        return location;
    }
    return std::nullopt;
}

std::string describe(const CrashLocation& location) {
    if (location.code)
        return location.code->function + " at " + location.code->file + ":" +
               std::to_string(location.code->line);
    char text[64];
    std::snprintf(text, sizeof text, "0x%08lx (no debug information)",
                  static_cast<unsigned long>(location.return_address));
    return text;
}

} // namespace vsim

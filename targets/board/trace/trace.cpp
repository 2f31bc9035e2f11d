#include "targets/board/trace/trace.h"

#include "lib/runtime/check/check.h"
#include "platform/stm32u5/core/bus.h"

namespace {

constexpr uint32_t kItmStimulus = 0xE0000000;
constexpr uint32_t kItmPorts = 32;

} // namespace

void mavo_hal_trace_put(uint32_t port, uint8_t byte) {
    mavo_check(port < kItmPorts);
    bus_write8(kItmStimulus + 4 * port, byte);
}

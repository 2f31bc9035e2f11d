/*
 * Writes single bytes to ITM stimulus ports, whose registers lie 4 bytes apart: port 1 is at
 * kStim0 + 4.
 */
#include "targets/board/trace/trace.h"

#include "lib/runtime/check/check.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/itm.h"

namespace {

constexpr uint32_t kItmPorts = 32;

} // namespace

void mavo_hal_trace_put(uint32_t port, uint8_t byte) {
    mavo_check(port < kItmPorts);
    bus_write8(regs::itm::kStim0 + 4 * port, byte);
}

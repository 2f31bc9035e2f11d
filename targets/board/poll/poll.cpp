#include "targets/board/poll/poll.h"

#include "platform/stm32u5/core/bus.h"
#include "targets/board/cortex/cortex.h"

bool mavo_hal_poll_bits(uint32_t address, uint32_t mask, uint32_t value, uint32_t timeout_us) {
    uint32_t start = mavo_hal_cpu_get_cycle_count();
    uint32_t limit = timeout_us * mavo_hal_cpu_get_cycles_per_us();
    for (;;) {
        if ((bus_read32(address) & mask) == value) {
            return true;
        }
        if (mavo_hal_cpu_get_cycle_count() - start >= limit) {
            // One last look: the condition may have come true while the time ran out.
            return (bus_read32(address) & mask) == value;
        }
    }
}

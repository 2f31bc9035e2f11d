#include "targets/board/poll/poll.h"

#include "lib/toolbox/precise_timer/precise_timer.h"
#include "platform/stm32u5/core/bus.h"

bool mavo_hal_poll_bits(uint32_t address, uint32_t mask, uint32_t value, uint32_t timeout_us) {
    PreciseTimer timer = precise_timer_create(timeout_us);
    for (;;) {
        if ((bus_read32(address) & mask) == value) {
            return true;
        }
        if (precise_timer_is_expired(timer)) {
            // One last look: the condition may have come true while the time ran out.
            return (bus_read32(address) & mask) == value;
        }
    }
}

#pragma once
// Bounded waits on a register: every polling wait of the board layer has a time limit on the cycle counter.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Waits until (register & mask) == value; false when timeout_us passed first.
bool mavo_hal_poll_bits(uint32_t address, uint32_t mask, uint32_t value, uint32_t timeout_us);

#ifdef __cplusplus
}
#endif

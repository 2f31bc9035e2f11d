#pragma once
// The memory protection unit: the stack guard the scheduler moves at every switch.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The null-pointer guard covers the lowest 1 MiB: writes and instruction fetches there fault.
#define MAVO_HAL_MPU_NULL_GUARD_SIZE 0x100000u

// Moves the read-only guard to the bottom of the given stack buffer.
void mavo_hal_mpu_set_stack_protection(uint32_t* stack);

#ifdef __cplusplus
}
#endif

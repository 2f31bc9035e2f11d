#pragma once
// The Cortex-M33 core as the board layer offers it: early set-up, cycle counter, system reset, debug port.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The core clock once the full clock set-up has run.
#define MAVO_HAL_CORE_CLOCK_HZ 160000000u

// Starts the cycle counter.
void mavo_hal_cortex_init_early(void);
uint32_t mavo_hal_cpu_get_cycle_count(void);
uint32_t mavo_hal_cpu_get_cycles_per_us(void);

// System reset request; never returns. The power reset is the same.
void mavo_hal_cortex_system_reset(void) __attribute__((noreturn));
void mavo_hal_power_reset(void) __attribute__((noreturn));

typedef enum {
    MavoHalCortexJumpDFU,   // the built-in bootloader
    MavoHalCortexJumpFlash, // the program in internal flash
    MavoHalCortexJumpSRAM,  // this image again
} MavoHalCortexJump;

// Leaves this program for another; a return is fatal ("Jump failed").
void mavo_hal_cortex_jump(MavoHalCortexJump target);

// Keep the debug port alive in stop and standby modes, or not.
void mavo_hal_debug_enable(void);
void mavo_hal_debug_disable(void);
// A debugger holds the debug port (DHCSR.C_DEBUGEN).
bool mavo_hal_debug_is_attached(void);

#ifdef __cplusplus
}
#endif

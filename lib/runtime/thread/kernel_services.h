#pragma once
// Kernel services every driver uses: interrupt-context test, tick, delays and the critical-section bracket.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// True in an interrupt; before the scheduler runs false; otherwise true while PRIMASK is set.
bool mavo_kernel_is_irq_or_masked(void);
bool mavo_kernel_is_running(void);
uint32_t mavo_get_tick(void);
// One tick is one millisecond.
uint32_t mavo_ms_to_ticks(uint32_t milliseconds);

// Blocks the calling thread; 0 yields. Not from interrupts, masked code or the idle task.
void mavo_delay_tick(uint32_t ticks);
// At least the given time: blocks one extra tick on a thread, spins elsewhere.
void mavo_delay_ms(uint32_t milliseconds);
// Spins on the cycle counter.
void mavo_delay_us(uint32_t microseconds);

typedef struct {
    uint32_t isrm;
    bool from_isr;
    bool kernel_running;
} __MavoCriticalInfo;

// A bracket around a short stretch of code, from any context; exit undoes exactly what enter did.
__MavoCriticalInfo __mavo_critical_enter(void);
void __mavo_critical_exit(__MavoCriticalInfo info);

#ifdef __cplusplus
}
#endif

#pragma once
// The board layer's two start-up phases: before the scheduler (from main) and on the Init thread; and the
// shutdown before leaving for another program.

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_init_early(void);
void mavo_hal_init(void);
void mavo_hal_deinit_early(void);

// The kernel's tick at 1 kHz, and its tick and switch handlers in the vector table.
void mavo_hal_os_init(void);
// Keeps the tick at 1 kHz after the core clock changed.
void mavo_hal_os_tick_follow_clock(void);
// The null-pointer guard, the backup-register window and the stack guard region.
void mavo_hal_mpu_init_early(void);

#ifdef __cplusplus
}
#endif

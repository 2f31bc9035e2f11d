#pragma once
// The board layer's two start-up phases: before the scheduler (from main) and on the Init thread.

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_init_early(void);
void mavo_hal_init(void);

// The kernel's tick at 1 kHz, and its tick and switch handlers in the vector table.
void mavo_hal_os_init(void);

#ifdef __cplusplus
}
#endif

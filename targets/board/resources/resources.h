#pragma once
// The board's pins in their safe start-up state, and back to analog before leaving for another program.

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_resources_init_early(void);
void mavo_hal_resources_deinit_early(void);

#ifdef __cplusplus
}
#endif

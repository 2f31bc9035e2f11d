#pragma once
// Non-volatile flags, boot mode and fault note, kept in the RTC backup registers across resets.

#include <stdbool.h>
#include <stdint.h>

#include "targets/board/nvm/nvm_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Validates the data (clearing it when the header is wrong), records the image's version and sets the log
// level and debug port from the Debug flag.
void mavo_hal_nvm_init_early(void);
// Reports what the early step found, once the log has an output.
void mavo_hal_nvm_init(void);

bool mavo_hal_nvm_is_flag_set(MavoHalNvmFlag flag);
MavoHalNvmBootMode mavo_hal_nvm_get_boot_mode(void);
void mavo_hal_nvm_set_fault_data(uint32_t data);

#ifdef __cplusplus
}
#endif

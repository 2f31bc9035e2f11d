#pragma once
// Non-volatile flags, boot mode and fault note, kept in the RTC backup registers across resets.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAVO_HAL_NVM_MAGIC 0xB00B0005u
#define MAVO_HAL_NVM_VERSION 2u

typedef enum {
    MavoHalNvmFlagDebug = 0,
    MavoHalNvmFlagDetailedFilename = 1,
    MavoHalNvmFlagStorageFormatInternal = 2,
    MavoHalNvmFlagRebootIntoShippingMode = 3,
} MavoHalNvmFlag;

typedef enum {
    MavoHalNvmBootModeNormal = 0,
    MavoHalNvmBootModeUpdate = 1,
} MavoHalNvmBootMode;

// Word order in the backup registers, from BKP0R.
typedef enum {
    MavoHalNvmWordMagic = 0,
    MavoHalNvmWordVersion = 1,
    MavoHalNvmWordFlags = 2,
    MavoHalNvmWordBootMode = 3,
    MavoHalNvmWordFaultData = 4,
    MavoHalNvmWordSwitchPos = 5,
    MavoHalNvmWordImageVersion = 6,
    MavoHalNvmWordCount = 7,
} MavoHalNvmWord;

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

#pragma once
// What the board keeps in the RTC backup registers and where: the one definition the board layer and the
// host (simulator, tests) share.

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

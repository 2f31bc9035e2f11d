#pragma once
// The SD host: SDMMC1 and the one memory card behind it (an eMMC device or an SD card), identified,
// brought to the 4-bit bus and moved in 512-byte blocks by the peripheral's internal DMA.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MavoHalSdVersion1 = 0,
    MavoHalSdVersion2 = 1,
} MavoHalSdVersion;

typedef enum {
    MavoHalSdTypeSC = 0,
    MavoHalSdTypeHCXC = 1,
    MavoHalSdTypeMMCLowCapacity = 2,
    MavoHalSdTypeMMCHighCapacity = 3,
} MavoHalSdType;

typedef enum {
    MavoHalSdSpeedNormal = 0,
    MavoHalSdSpeedHigh = 1,
    MavoHalSdSpeedUltraHigh = 2,
} MavoHalSdSpeed;

typedef struct {
    uint32_t logical_block_count;
    uint32_t logical_block_size;
    MavoHalSdVersion version; // SD cards only
    MavoHalSdType type;
    MavoHalSdSpeed speed;
    // From the card identification register. Texts are NUL-terminated when shorter than their field (an
    // MMC product name fills all six characters).
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} MavoHalSdInfo;

typedef enum {
    MavoHalSdErrorNone = 0,
    MavoHalSdErrorDataCrcFail = 1,
    MavoHalSdErrorDataTimeout = 2,
    MavoHalSdErrorTxUnderrun = 3,
    MavoHalSdErrorRxOverrun = 4,
    MavoHalSdErrorAddrMisaligned = 5,
    MavoHalSdErrorBlockLenErr = 6,
    MavoHalSdErrorEraseSeqErr = 7,
    MavoHalSdErrorBadEraseParam = 8,
    MavoHalSdErrorWriteProtViolation = 9,
    MavoHalSdErrorLockUnlockFailed = 10,
    MavoHalSdErrorComCrcFailed = 11,
    MavoHalSdErrorIllegalCmd = 12,
    MavoHalSdErrorCardEccFailed = 13,
    MavoHalSdErrorCcErr = 14,
    MavoHalSdErrorGeneralUnknownErr = 15,
    MavoHalSdErrorStreamReadUnderrun = 16,
    MavoHalSdErrorStreamWriteOverrun = 17,
    MavoHalSdErrorCidCsdOverwrite = 18,
    MavoHalSdErrorWpEraseSkip = 19,
    MavoHalSdErrorCardEccDisabled = 20,
    MavoHalSdErrorEraseReset = 21,
    MavoHalSdErrorAkeSeqErr = 22,
    MavoHalSdErrorInvalidVoltRange = 23,
    MavoHalSdErrorAddrOutOfRange = 24,
    MavoHalSdErrorRequestNotApplicable = 25,
    MavoHalSdErrorParam = 26,
    MavoHalSdErrorUnsupportedFeature = 27,
    MavoHalSdErrorNotReady = 28,
    MavoHalSdErrorDma = 29,
    MavoHalSdErrorTimeout = 30,
    MavoHalSdErrorCardAbsent = 31,
    MavoHalSdErrorOther = 32,
} MavoHalSdError;

// With have_rtos, transfer completion comes through an event flag; otherwise waits poll a flags word.
// Marks the card not alive.
void mavo_hal_sdmmc_init(bool have_rtos);
// Identifies and initialises the card (MMC first, then SD); on success the card is alive.
MavoHalSdError mavo_hal_sdmmc_init_card(void);
bool mavo_hal_sd_alive(void);
// CardAbsent unless the card is alive.
MavoHalSdError mavo_hal_sdmmc_get_card_info(MavoHalSdInfo* info);
// address and count in 512-byte blocks; any buffer alignment. A failure marks the card not alive.
MavoHalSdError mavo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count,
                                          uint32_t timeout_ms);
MavoHalSdError mavo_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count,
                                           uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#pragma once
// The SD host's parts: the driver state, the command layer over the peripheral, the card register decoders
// and the two card initialisations.

#include <stdbool.h>
#include <stdint.h>

#include "lib/runtime/sync/sync.h"
#include "targets/board/sdmmc/sdmmc.h"

// Error word of the driver: one bit per cause. The low six are the peripheral's own error flags (command
// CRC, data CRC, command time-out, data time-out, underrun, overrun), then the card status errors and the
// driver's own causes, in the order of the MavoHalSdError codes.
constexpr uint32_t SDMMC_ERROR_CMD_CRC = 1u << 0;
constexpr uint32_t SDMMC_ERROR_DATA_CRC = 1u << 1;
constexpr uint32_t SDMMC_ERROR_CMD_TIMEOUT = 1u << 2;
constexpr uint32_t SDMMC_ERROR_DATA_TIMEOUT = 1u << 3;
constexpr uint32_t SDMMC_ERROR_TX_UNDERRUN = 1u << 4;
constexpr uint32_t SDMMC_ERROR_RX_OVERRUN = 1u << 5;
constexpr uint32_t SDMMC_ERROR_ADDR_MISALIGNED = 1u << 6;
constexpr uint32_t SDMMC_ERROR_BLOCK_LEN = 1u << 7;
constexpr uint32_t SDMMC_ERROR_ERASE_SEQ = 1u << 8;
constexpr uint32_t SDMMC_ERROR_BAD_ERASE_PARAM = 1u << 9;
constexpr uint32_t SDMMC_ERROR_WRITE_PROT = 1u << 10;
constexpr uint32_t SDMMC_ERROR_LOCK_UNLOCK = 1u << 11;
constexpr uint32_t SDMMC_ERROR_COM_CRC = 1u << 12;
constexpr uint32_t SDMMC_ERROR_ILLEGAL_CMD = 1u << 13;
constexpr uint32_t SDMMC_ERROR_CARD_ECC = 1u << 14;
constexpr uint32_t SDMMC_ERROR_CC = 1u << 15;
constexpr uint32_t SDMMC_ERROR_GENERAL = 1u << 16;
constexpr uint32_t SDMMC_ERROR_STREAM_READ = 1u << 17;
constexpr uint32_t SDMMC_ERROR_STREAM_WRITE = 1u << 18;
constexpr uint32_t SDMMC_ERROR_CID_CSD_OVERWRITE = 1u << 19;
constexpr uint32_t SDMMC_ERROR_WP_ERASE_SKIP = 1u << 20;
constexpr uint32_t SDMMC_ERROR_CARD_ECC_DISABLED = 1u << 21;
constexpr uint32_t SDMMC_ERROR_ERASE_RESET = 1u << 22;
constexpr uint32_t SDMMC_ERROR_AKE_SEQ = 1u << 23;
constexpr uint32_t SDMMC_ERROR_INVALID_VOLTRANGE = 1u << 24;
constexpr uint32_t SDMMC_ERROR_ADDR_OUT_OF_RANGE = 1u << 25;
constexpr uint32_t SDMMC_ERROR_REQUEST_NOT_APPLICABLE = 1u << 26;
constexpr uint32_t SDMMC_ERROR_PARAM = 1u << 27;
constexpr uint32_t SDMMC_ERROR_UNSUPPORTED_FEATURE = 1u << 28;
constexpr uint32_t SDMMC_ERROR_BUSY = 1u << 29;
constexpr uint32_t SDMMC_ERROR_DMA = 1u << 30;
constexpr uint32_t SDMMC_ERROR_TIMEOUT = 1u << 31;

// One cause gives its code; none gives None; several, or a command-path CRC or time-out (which have no
// code of their own), give Other.
MavoHalSdError sdmmc_error_code(uint32_t error);

// The card's state in R1.
constexpr uint32_t SDMMC_CARD_STATE_TRANSFER = 4;
constexpr uint32_t SDMMC_R1_CARD_IS_LOCKED = 1u << 25;
constexpr uint32_t SDMMC_RCA_SHIFT = 16;
constexpr uint32_t SDMMC_BLOCK_SIZE = 512;
constexpr uint32_t SDMMC_STATE_WAIT_MS = 5000;

typedef struct {
    uint8_t csd_structure;
    uint8_t spec_version; // MMC
    uint8_t read_block_length;
    uint32_t device_size;
    uint8_t device_size_multiplier;
} CardCSDInfo;

typedef struct {
    uint8_t data_bus_width;
    uint8_t secured_mode;
    uint16_t card_type;
    uint32_t protected_area_size;
    uint8_t speed_class;
    uint8_t performance_move;
    uint8_t allocation_unit_size;
    uint16_t erase_size;
    uint8_t erase_timeout;
    uint8_t erase_offset;
    uint8_t uhs_speed_grade;
    uint8_t uhs_allocation_unit_size;
    uint8_t video_speed_class;
} CardStatus;

// Transfer kinds in SdmmcDma.state.
constexpr uint32_t SDMMC_TRANSFER_SINGLE_BLOCK = 1u << 0;
constexpr uint32_t SDMMC_TRANSFER_MULTIPLE_BLOCK = 1u << 1;
constexpr uint32_t SDMMC_TRANSFER_READ = 1u << 2;
constexpr uint32_t SDMMC_TRANSFER_WRITE = 1u << 3;
// Completion signals, as event flag bits or in the flags word.
constexpr uint32_t SDMMC_SIGNAL_DONE = 1u << 0;
constexpr uint32_t SDMMC_SIGNAL_ERROR = 1u << 1;

typedef struct {
    volatile uint32_t state;
    volatile uint32_t hal_error;
    MavoEventFlag* event; // NULL: completion goes to `flags`
    volatile uint32_t flags;
} SdmmcDma;

typedef struct {
    CardCSDInfo csd;
    CardStatus status;
    MavoHalSdInfo info;
    uint16_t card_rca;
    bool card_alive;
    alignas(4) uint8_t ext_csd[512]; // MMC; the DMA writes it, so word-aligned
    // One block for transfers from or to unaligned buffers, and for the SD status and SCR.
    alignas(4) uint8_t bounce[512];
    SdmmcDma dma;
} SdmmcDriver;

extern SdmmcDriver sdmmc_driver;

// A bounded wait on the cycle counter; any length in milliseconds.
typedef struct {
    uint32_t last;
    uint64_t elapsed;
    uint64_t limit;
} SdmmcDeadline;

SdmmcDeadline sdmmc_deadline_start(uint32_t timeout_ms);
bool sdmmc_deadline_expired(SdmmcDeadline* deadline);

// Host: pins and clocks, power, the card clock, bus width.
void sdmmc_host_setup(void);
void sdmmc_host_power_on(uint32_t clock_divider);
void sdmmc_host_power_off(void);
void sdmmc_host_set_clock_divider(uint32_t clock_divider);
void sdmmc_host_set_clock_bits(uint32_t bits);
uint32_t sdmmc_host_identification_divider(void);

// Commands. Each answers an error word (0 on success).
typedef enum {
    SdmmcResponseNone,
    SdmmcResponseShort,      // R1, R6, R7: CRC and command index checked
    SdmmcResponseShortNoCrc, // R3
    SdmmcResponseLong,       // R2
} SdmmcResponse;

uint32_t sdmmc_command(uint32_t index, uint32_t argument, SdmmcResponse response, uint32_t cmdr_bits);
// A command with an R1 answer: the card status error bits become errors.
uint32_t sdmmc_command_r1(uint32_t index, uint32_t argument, uint32_t cmdr_bits);
// R1b: R1, then the card's busy signal on D0 until it ends.
uint32_t sdmmc_command_r1b(uint32_t index, uint32_t argument);
uint32_t sdmmc_app_command(uint32_t rca);
uint32_t sdmmc_response(uint32_t word);
void sdmmc_long_response(uint32_t words[4]);
// Polls CMD13 until the card is in the transfer state.
uint32_t sdmmc_wait_for_transfer_state(uint32_t timeout_ms);

// The data path by internal DMA; the command that moves the data follows with CMDTRANS set.
void sdmmc_data_setup(void* buffer, uint32_t length, uint32_t block_size_log2, bool to_host);
// A register read into buffer (word-aligned), polled: the command, then its data phase.
uint32_t sdmmc_read_register_data(uint32_t index, uint32_t argument, void* buffer, uint32_t length,
                                  uint32_t block_size_log2);

// Card registers.
uint32_t sdmmc_bits(const uint32_t reg[4], uint32_t msb, uint32_t width);
uint32_t sdmmc_byte_bits(const uint8_t* bytes, uint32_t size, uint32_t msb, uint32_t width);
void sdmmc_decode_sd_cid(const uint32_t cid[4], MavoHalSdInfo* info);
void sdmmc_decode_mmc_cid(const uint32_t cid[4], MavoHalSdInfo* info);
void sdmmc_decode_csd(const uint32_t csd[4], CardCSDInfo* csd_info);
void sdmmc_decode_sd_status(const uint8_t status[64], CardStatus* card_status);
// The block count from the CSD (and the extended CSD for high-capacity MMC); 512-byte blocks.
void sdmmc_set_capacity(MavoHalSdInfo* info, const CardCSDInfo* csd, const uint8_t* ext_csd);

// The two card kinds; each answers an error word and logs its own failures.
uint32_t sdmmc_mmc_init(void);
uint32_t sdmmc_sd_init(void);

#pragma once
// The board's identity: the chip's unique id, the four OTP blocks written at production, and what block 1
// says about the hardware (version, target, model code, USB MAC).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAVO_HAL_OTP_MAGIC 0x3713u
#define MAVO_HAL_OTP_BLOCKS 4u
#define MAVO_HAL_UID_SIZE 12u

// Every OTP block begins with this header.
typedef struct __attribute__((packed)) {
    uint16_t magic;
    uint8_t block; // its own number, 1..4
    uint8_t reserved;
    uint32_t timestamp; // when it was written
} MavoHalOtpHeader;

// Block 1: the hardware.
typedef struct __attribute__((packed)) {
    MavoHalOtpHeader header;
    uint8_t board_version;
    uint8_t board_target;
    uint8_t board_body;
    uint8_t board_connect;
    uint8_t reserved[4];
    char model_code[8]; // not terminated
    uint8_t usb_mac[6];
} MavoHalOtpBlock1;

// Reads the unique id and the OTP blocks; logs which blocks are provisioned.
void mavo_hal_version_init(void);

bool mavo_hal_version_is_otp_valid(uint8_t block);
const uint8_t* mavo_hal_version_get_uid(void);
// From OTP block 1, or "Unknown".
const char* mavo_hal_version_get_model_code(void);
// "version.Ftarget.Bbody.Cconnect" from OTP block 1, or "Unknown".
const char* mavo_hal_version_get_hw_version(void);
// From OTP block 1, else a fixed prefix and three bytes of the unique id.
const uint8_t* mavo_hal_version_get_usb_mac(void);
// From OTP block 1, else the image's own target.
uint8_t mavo_hal_version_get_hw_target(void);
// The hardware target is the one this image was built for.
bool mavo_hal_version_check_target_match(void);

#ifdef __cplusplus
}
#endif

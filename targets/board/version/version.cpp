/*
 * Collects the board's identity once at start-up and serves it from a static record. Init copies
 * the unique id, reads and checks the OTP blocks, and derives the texts and the USB address from
 * block 1 or from fallbacks. The getters hand out pointers into that record or values from it, so
 * init has to run first.
 */
#include "targets/board/version/version.h"

#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/printf/printf.h"
#include "lib/runtime/version/version.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/flash.h"
#include "targets/board/flash/flash.h"

#define TAG "MavoHalVersion"

namespace {

constexpr uint32_t kOtpBlockSize = 128;
constexpr const char* kUnknown = "Unknown";
// Locally administered, so it can clash with no vendor's address.
constexpr uint8_t kMacPrefix[3] = {0x02, 0x56, 0x54};

// Blocks are copied byte for byte into these structs, so padding would shift the fields: 2 + 1 + 1
// + 4 = 8, and 8 + 4 + 4 + 8 + 6 = 30.
static_assert(sizeof(MavoHalOtpHeader) == 8, "OTP header layout");
static_assert(sizeof(MavoHalOtpBlock1) == 30, "OTP block 1 layout");

struct VersionState {
    uint8_t uid[MAVO_HAL_UID_SIZE];
    bool otp_valid[MAVO_HAL_OTP_BLOCKS];
    MavoHalOtpBlock1 block1;
    char model_code[sizeof(MavoHalOtpBlock1::model_code) + 1];
    // The longest text, "255.F255.B255.C255", takes 18 characters and the terminator.
    char hw_version[24];
    uint8_t usb_mac[6];
};

VersionState state;

void read_otp(MavoHalFlashOtpBlock block, uint8_t* out) {
    uint32_t address = mavo_hal_flash_otp_get_block_address(block);
    // The block is read as 32 words of 4 bytes; memcpy lets out have any alignment.
    for (uint32_t i = 0; i < kOtpBlockSize; i += 4) {
        uint32_t word = bus_read32(address + i);
        memcpy(out + i, &word, sizeof word);
    }
}

// A block counts only if it is not all 0xFF, carries the magic and names its own number; a block 2
// header found in block 3 is refused.
bool otp_provisioned(const uint8_t* data, uint8_t number) {
    bool erased = true;
    for (uint32_t i = 0; i < kOtpBlockSize; i++) {
        erased = erased && data[i] == 0xFF;
    }
    MavoHalOtpHeader header;
    memcpy(&header, data, sizeof header);
    return !erased && header.magic == MAVO_HAL_OTP_MAGIC && header.block == number;
}

} // namespace

void mavo_hal_version_init(void) {
    // The unique id is plain memory of the system area.
    memcpy(state.uid, reinterpret_cast<const void*>(uintptr_t{FLASH_UID_BASE}), MAVO_HAL_UID_SIZE);
    // Block numbers start at 1, array places at 0.
    for (uint8_t n = 1; n <= MAVO_HAL_OTP_BLOCKS; n++) {
        uint8_t data[kOtpBlockSize];
        read_otp(static_cast<MavoHalFlashOtpBlock>(n), data);
        state.otp_valid[n - 1] = otp_provisioned(data, n);
        if (n == 1) {
            // Copied even if the check failed, so block1 may be read only when otp_valid[0] is
            // true.
            memcpy(&state.block1, data, sizeof state.block1);
        }
    }
    if (state.otp_valid[0]) {
        const MavoHalOtpBlock1& b = state.block1;
        memcpy(state.model_code, b.model_code, sizeof b.model_code);
        // The OTP field has no terminator when all 8 characters are used.
        state.model_code[sizeof b.model_code] = '\0';
        mavo_snprintf(state.hw_version, sizeof state.hw_version, "%hhu.F%hhu.B%hhu.C%hhu", b.board_version,
                      b.board_target, b.board_body, b.board_connect);
        memcpy(state.usb_mac, b.usb_mac, sizeof state.usb_mac);
    } else {
        strcpy(state.model_code, kUnknown);
        strcpy(state.hw_version, kUnknown);
        // Three prefix bytes and the first three id bytes fill the six: 02:56:54, then uid[0],
        // uid[1], uid[2].
        memcpy(state.usb_mac, kMacPrefix, sizeof kMacPrefix);
        memcpy(state.usb_mac + sizeof kMacPrefix, state.uid, sizeof state.usb_mac - sizeof kMacPrefix);
    }
    const char* text[MAVO_HAL_OTP_BLOCKS];
    for (uint32_t i = 0; i < MAVO_HAL_OTP_BLOCKS; i++) {
        // "empty" stands for each block that failed the check, not only an erased one.
        text[i] = state.otp_valid[i] ? "valid" : "empty";
    }
    mavo_log_print_format(MavoLogLevelInfo, TAG, "OTP1: %s, OTP2: %s, OTP3: %s, OTP4: %s", text[0], text[1],
                          text[2], text[3]);
}

bool mavo_hal_version_is_otp_valid(uint8_t block) {
    // Block 0 would otherwise index before the array.
    mavo_check(block >= 1 && block <= MAVO_HAL_OTP_BLOCKS);
    return state.otp_valid[block - 1];
}

const uint8_t* mavo_hal_version_get_uid(void) {
    return state.uid;
}

const char* mavo_hal_version_get_model_code(void) {
    return state.model_code;
}

const char* mavo_hal_version_get_hw_version(void) {
    return state.hw_version;
}

const uint8_t* mavo_hal_version_get_usb_mac(void) {
    return state.usb_mac;
}

uint8_t mavo_hal_version_get_hw_target(void) {
    // Without a valid block 1 the target comes from the firmware's version data.
    return state.otp_valid[0] ? state.block1.board_target : version_get_target(version_get());
}

bool mavo_hal_version_check_target_match(void) {
    return mavo_hal_version_get_hw_target() == version_get_target(NULL);
}

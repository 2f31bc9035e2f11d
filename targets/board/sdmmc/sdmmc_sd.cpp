// An SD card: version by CMD8, power-up by ACMD41, identification, SD status and SCR, 4-bit bus, clock.
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/regs/sdmmc.h"
#include "targets/board/sdmmc/sdmmc_internal.h"

namespace {

namespace s = regs::sdmmc;

constexpr const char* kTag = "MavoHalSDMMC";
constexpr uint32_t kInterfaceCondition = 0x1AA; // 2.7-3.6 V, check pattern
constexpr uint32_t kOpConditionArgument = 0xC1100000;
constexpr uint32_t kOpConditionTries = 65535;
constexpr uint32_t kOcrReady = 1u << 31;
constexpr uint32_t kOcrCardCapacity = 1u << 30;
constexpr uint32_t kScrBusWidth4 = 1u << 2;
constexpr uint32_t kBusWidthArgument4 = 2;
constexpr uint32_t kNoDivisionBelowHz = 50000000;
constexpr uint32_t kHighSpeedHz = 100000000;
constexpr uint32_t kNormalSpeedHz = 50000000;

// A card of version 1 does not know CMD8 and stays silent, so a timeout here is an answer and not
// a failure. Any other error ends the initialization.
uint32_t check_version(void) {
    uint32_t error = sdmmc_command(8, kInterfaceCondition, SdmmcResponseShort, 0);
    if (error == SDMMC_ERROR_CMD_TIMEOUT) {
        mavo_log_print_format(MavoLogLevelDebug, kTag, "No response to CMD8, assume SD card v1.x");
        sdmmc_driver.info.version = MavoHalSdVersion1;
        // CMD0 is sent again to bring the card back to idle after the command it did not
        // recognise.
        return sdmmc_command(0, 0, SdmmcResponseNone, 0);
    }
    if (error) {
        mavo_log_print_format(MavoLogLevelError, kTag, "Error sending CMD8");
        return error;
    }
    mavo_log_print_format(MavoLogLevelDebug, kTag, "Response to CMD8, assume SD card v2.x");
    sdmmc_driver.info.version = MavoHalSdVersion2;
    return 0;
}

// Repeats ACMD41 until the card reports ready. Each try needs its own CMD55 prefix, sent with
// address 0 because the card has no address yet.
uint32_t power_up(void) {
    for (uint32_t tries = 0;; tries++) {
        if (tries == kOpConditionTries) {
            return SDMMC_ERROR_INVALID_VOLTRANGE;
        }
        uint32_t error = sdmmc_app_command(0);
        if (error || (error = sdmmc_command(41, kOpConditionArgument, SdmmcResponseShortNoCrc, 0))) {
            return error;
        }
        uint32_t ocr = sdmmc_response(0);
        if (ocr & kOcrReady) {
            // The capacity bit has a meaning only once the ready bit is set, so it is read inside
            // this branch.
            sdmmc_driver.info.type = (ocr & kOcrCardCapacity) ? MavoHalSdTypeHCXC : MavoHalSdTypeSC;
            return 0;
        }
    }
}

// Unlike on MMC, the CID can be decoded at once, as its year needs no other register. The CSD is
// requested before CMD7, because a card answers CMD9 only while it is deselected.
uint32_t identify(void) {
    uint32_t cid[4];
    uint32_t csd[4];
    uint32_t error = sdmmc_command(2, 0, SdmmcResponseLong, 0);
    if (error) {
        return error;
    }
    sdmmc_long_response(cid);
    sdmmc_decode_sd_cid(cid, &sdmmc_driver.info);
    if ((error = sdmmc_command(3, 0, SdmmcResponseShort, 0))) {
        return error;
    }
    // The card publishes its address in the upper half of the response, with status bits below. A
    // response of 0xAAAA0520 leaves 0xAAAA here, and shifting it back gives an argument of
    // 0xAAAA0000 without the status bits.
    sdmmc_driver.card_rca = static_cast<uint16_t>(sdmmc_response(0) >> SDMMC_RCA_SHIFT);
    uint32_t rca = uint32_t{sdmmc_driver.card_rca} << SDMMC_RCA_SHIFT;
    if ((error = sdmmc_command(9, rca, SdmmcResponseLong, 0))) {
        return error;
    }
    sdmmc_long_response(csd);
    sdmmc_decode_csd(csd, &sdmmc_driver.csd);
    if ((error = sdmmc_command_r1b(7, rca)) || (error = sdmmc_command_r1(16, SDMMC_BLOCK_SIZE, 0))) {
        return error;
    }
    return 0;
}

// Reads the 64-byte status (2^6) into the bounce buffer and derives the speed from it. The raw
// bytes last until the buffer's next use, which is the SCR read in wide_bus(), so they are decoded
// at once.
uint32_t read_sd_status(void) {
    uint8_t* status = sdmmc_driver.bounce;
    uint32_t error = sdmmc_app_command(sdmmc_driver.card_rca);
    if (error || (error = sdmmc_read_register_data(13, 0, status, 64, 6))) {
        return error;
    }
    sdmmc_decode_sd_status(status, &sdmmc_driver.status);
    const CardStatus* card = &sdmmc_driver.status;
    // Without high capacity the UHS fields are not consulted and the speed is normal.
    if (sdmmc_driver.info.type != MavoHalSdTypeHCXC) {
        sdmmc_driver.info.speed = MavoHalSdSpeedNormal;
    } else if (card->uhs_speed_grade != 0 || card->uhs_allocation_unit_size != 0) {
        sdmmc_driver.info.speed = MavoHalSdSpeedUltraHigh;
    } else {
        sdmmc_driver.info.speed = MavoHalSdSpeedHigh;
    }
    return 0;
}

// Checks the SCR before widening the bus. A card without the 4-bit mode is rejected and not left
// running on one line.
uint32_t wide_bus(void) {
    uint8_t* scr = sdmmc_driver.bounce;
    uint32_t error = sdmmc_app_command(sdmmc_driver.card_rca);
    if (error || (error = sdmmc_read_register_data(51, 0, scr, 8, 3))) {
        return error;
    }
    // Tested before the SCR contents are used, since a locked card cannot be used for data.
    if (sdmmc_response(0) & SDMMC_R1_CARD_IS_LOCKED) {
        mavo_log_print_format(MavoLogLevelError, kTag, "SD Card unlock failed");
        return SDMMC_ERROR_LOCK_UNLOCK;
    }
    // The supported widths sit in the low nibble of the second byte: a value of 5 has bit 2 set
    // and passes, while 1 fails.
    if (!(sdmmc_byte_bits(scr, 8, 51, 4) & kScrBusWidth4)) {
        return SDMMC_ERROR_REQUEST_NOT_APPLICABLE;
    }
    // The prefix covers a single command, so the one sent for the SCR read does not serve here.
    if ((error = sdmmc_app_command(sdmmc_driver.card_rca)) ||
        (error = sdmmc_command_r1(6, kBusWidthArgument4, 0))) {
        return error;
    }
    // The host follows once the card has accepted the width; from here on both sides must use four
    // lines.
    sdmmc_host_set_clock_bits(s::kClkcrWidbus4);
    return 0;
}

// Zero means no division and n divides by 2n, which is why the constants are twice the bus rates.
// A 100 MHz kernel clock gives 1 at high speed, hence 50 MHz, and 2 at normal speed, hence 25 MHz.
uint32_t transfer_clock_divider(void) {
    if (s::kKernelClockHz < kNoDivisionBelowHz || sdmmc_driver.info.speed == MavoHalSdSpeedUltraHigh) {
        return 0;
    }
    return s::kKernelClockHz /
           (sdmmc_driver.info.speed == MavoHalSdSpeedHigh ? kHighSpeedHz : kNormalSpeedHz);
}

} // namespace

uint32_t sdmmc_sd_init(void) {
    // Cutting the power first makes the card start from its reset state, whatever mode an earlier
    // session left it in.
    sdmmc_host_power_off();
    sdmmc_host_power_on(sdmmc_host_identification_divider());
    uint32_t error = sdmmc_command(0, 0, SdmmcResponseNone, 0);
    // The chain stops at the first error, and its order matters: identify() supplies the address
    // and selects the card, which read_sd_status() and wide_bus() need for their application
    // commands.
    if (error || (error = check_version()) || (error = power_up()) || (error = identify()) ||
        (error = read_sd_status()) || (error = wide_bus())) {
        return error;
    }
    // The divider depends on the speed found by read_sd_status(), so the status and SCR reads
    // still run at the identification clock.
    sdmmc_host_set_clock_divider(transfer_clock_divider());
    if ((error = sdmmc_wait_for_transfer_state(SDMMC_STATE_WAIT_MS))) {
        return error;
    }
    // The SD types are computed from the CSD, so the extended CSD argument goes unread here.
    sdmmc_set_capacity(&sdmmc_driver.info, &sdmmc_driver.csd, sdmmc_driver.ext_csd);
    return 0;
}

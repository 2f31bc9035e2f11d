// An eMMC device: power-up, identification, extended CSD, 4-bit bus with its power class, high speed or
// DDR.
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/regs/sdmmc.h"
#include "targets/board/sdmmc/sdmmc_internal.h"

namespace {

namespace s = regs::sdmmc;

constexpr const char* kTag = "MavoHalSDMMC";
// An MMC card takes its address from the host: CMD3 assigns this value, whereas an SD card answers
// CMD3 with one of its own choosing.
constexpr uint32_t kMmcRca = 2;
constexpr uint32_t kOpConditionArgument = 0xC0FF8000;
// This bounds the number of polls and not a time, so the longest wait depends on how long each
// CMD1 takes.
constexpr uint32_t kOpConditionTries = 65535;
constexpr uint32_t kOcrReady = 1u << 31;
// Compared with the whole top byte of the OCR, so the ready bit counts too: 0xC0FF8080 >> 24 gives
// 0xC0, high capacity, while 0x80FF8080 gives 0x80, low capacity.
constexpr uint32_t kOcrHighCapacity = 0xC0;
constexpr uint32_t kR1SwitchError = 1u << 7;
// Extended CSD bytes.
constexpr uint32_t kExtCsdBusWidth = 183;
constexpr uint32_t kExtCsdHsTiming = 185;
constexpr uint32_t kExtCsdPowerClass = 187;
constexpr uint32_t kExtCsdCardType = 196;
constexpr uint32_t kExtCsdPowerClass52 = 202;
constexpr uint32_t kExtCsdPowerClassDdr52 = 239;
constexpr uint8_t kCardTypeHighSpeed52 = 1u << 1;
constexpr uint8_t kCardTypeDdr52 = 1u << 2;
constexpr uint32_t kBusWidth4 = 1;
constexpr uint32_t kBusWidth4Ddr = 5;
// Legacy MMC runs up to 26 MHz: the kernel clock halved.
constexpr uint32_t kLegacyDivider = 1;
constexpr uint32_t kHighSpeedLimitHz = 52000000;
// Twice the 52 MHz limit, because a divider of n yields the kernel clock over 2n.
constexpr uint32_t kHighSpeedDoubleHz = 104000000;

// Resets the card with CMD0, then repeats CMD1 until the card raises the ready bit. The type
// stored here later decides how the capacity is computed and whether transfers address the card by
// block or by byte.
uint32_t power_up(void) {
    sdmmc_host_power_on(sdmmc_host_identification_divider());
    uint32_t error = sdmmc_command(0, 0, SdmmcResponseNone, 0);
    if (error) {
        return error;
    }
    for (uint32_t tries = 0;; tries++) {
        if (tries == kOpConditionTries) {
            return SDMMC_ERROR_INVALID_VOLTRANGE;
        }
        error = sdmmc_command(1, kOpConditionArgument, SdmmcResponseShortNoCrc, 0);
        if (error) {
            return error;
        }
        uint32_t ocr = sdmmc_response(0);
        if (ocr & kOcrReady) {
            bool high = (ocr >> 24) == kOcrHighCapacity;
            mavo_log_print_format(MavoLogLevelDebug, kTag, "Found %s capacity MMC", high ? "high" : "low");
            sdmmc_driver.info.type = high ? MavoHalSdTypeMMCHighCapacity : MavoHalSdTypeMMCLowCapacity;
            return 0;
        }
    }
}

// The command order follows the card's states: CMD2 and CMD3 identify and address it, CMD9 is
// answered only while it is still deselected, and CMD16 and CMD8 need it selected by CMD7.
uint32_t identify(void) {
    uint32_t cid[4];
    uint32_t csd[4];
    uint32_t error = sdmmc_command(2, 0, SdmmcResponseLong, 0);
    if (error) {
        return error;
    }
    sdmmc_long_response(cid);
    sdmmc_driver.card_rca = kMmcRca;
    uint32_t rca = kMmcRca << SDMMC_RCA_SHIFT;
    if ((error = sdmmc_command_r1(3, rca, 0)) || (error = sdmmc_command(9, rca, SdmmcResponseLong, 0))) {
        return error;
    }
    sdmmc_long_response(csd);
    sdmmc_decode_csd(csd, &sdmmc_driver.csd);
    if ((error = sdmmc_command_r1b(7, rca))) {
        return error;
    }
    // Identification is over once the card is selected, so the extended CSD is already read at the
    // legacy rate.
    sdmmc_host_set_clock_divider(kLegacyDivider);
    // The last argument of the read is the block size as a power of two: 2^9 = 512 bytes, the
    // whole extended CSD.
    if ((error = sdmmc_command_r1(16, SDMMC_BLOCK_SIZE, 0)) ||
        (error = sdmmc_read_register_data(8, 0, sdmmc_driver.ext_csd, sizeof sdmmc_driver.ext_csd, 9))) {
        return error;
    }
    // Decoded last although the CID arrived first, because the manufacturing year depends on the
    // revision byte in the extended CSD just read.
    sdmmc_decode_mmc_cid(cid, &sdmmc_driver.info);
    return 0;
}

// CMD6 writing one extended CSD byte, then the card's busy time and its verdict on the switch.
uint32_t switch_byte(uint32_t index, uint32_t value) {
    // Access mode 3 writes a whole byte. Setting byte 183 (0xB7) to 1 gives the argument
    // 0x03B70100.
    uint32_t error = sdmmc_command_r1b(6, (3u << 24) | (index << 16) | (value << 8));
    if (error) {
        return error;
    }
    if ((error = sdmmc_wait_for_transfer_state(SDMMC_STATE_WAIT_MS))) {
        return error;
    }
    // The test relies on the last response being a card status, so no other command may come
    // between the wait and this line.
    if (sdmmc_response(0) & kR1SwitchError) {
        return SDMMC_ERROR_GENERAL;
    }
    // The local copy follows the card after an accepted switch, so later reads of ext_csd see the
    // value in force.
    sdmmc_driver.ext_csd[index] = static_cast<uint8_t>(value);
    return 0;
}

bool supports_ddr(void) {
    return sdmmc_driver.ext_csd[kExtCsdCardType] & kCardTypeDdr52;
}

// Sets the power class before widening the bus, so the card is already allowed the current that
// the faster modes need. The host changes its width last, after the card has accepted the switch.
uint32_t wide_bus(void) {
    // The low nibble is the class for a 4-bit bus at 52 MHz (DDR or not, as the card will run).
    uint32_t power_class =
        sdmmc_driver.ext_csd[supports_ddr() ? kExtCsdPowerClassDdr52 : kExtCsdPowerClass52] & 0x0F;
    uint32_t error = 0;
    // The switch is skipped when the card already runs in the wanted class.
    if (power_class != (sdmmc_driver.ext_csd[kExtCsdPowerClass] & 0x0F) &&
        (error = switch_byte(kExtCsdPowerClass, power_class))) {
        return error;
    }
    if ((error = switch_byte(kExtCsdBusWidth, kBusWidth4))) {
        return error;
    }
    sdmmc_host_set_clock_bits(s::kClkcrWidbus4);
    return 0;
}

// The card must accept high speed timing before the clock is raised, since legacy timing ends at
// 26 MHz.
uint32_t high_speed(void) {
    uint32_t error = switch_byte(kExtCsdHsTiming, 1);
    if (error) {
        return error;
    }
    sdmmc_host_set_clock_bits(s::kClkcrBusspeed);
    if (s::kKernelClockHz > kHighSpeedLimitHz) {
        // The added 1 keeps the result below 52 MHz: a 160 MHz kernel clock gives 160 / 104 + 1 =
        // 2, hence 160 / 4 = 40 MHz. With a kernel clock of 52 MHz or less this step is skipped
        // and the divider from identify() stays.
        sdmmc_host_set_clock_divider(s::kKernelClockHz / kHighSpeedDoubleHz + 1);
    }
    sdmmc_driver.info.speed = MavoHalSdSpeedHigh;
    return 0;
}

// Prefers DDR over plain high speed: a card type of 0x07 takes the first branch, 0x03 the second,
// and 0x01 keeps legacy timing with no error. For DDR the card needs high speed timing first, then
// the DDR bus width, and the host switches its sampling last.
uint32_t config_speed(void) {
    uint8_t card_type = sdmmc_driver.ext_csd[kExtCsdCardType];
    uint32_t error = 0;
    if (card_type & kCardTypeDdr52) {
        if ((error = high_speed()) || (error = switch_byte(kExtCsdBusWidth, kBusWidth4Ddr))) {
            return error;
        }
        sdmmc_host_set_clock_bits(s::kClkcrDdr);
    } else if (card_type & kCardTypeHighSpeed52) {
        error = high_speed();
    }
    return error;
}

} // namespace

// Each step builds on state left in sdmmc_driver by the one before: wide_bus() and config_speed()
// read the extended CSD fetched by identify(). The first error ends the sequence and is returned
// unchanged.
uint32_t sdmmc_mmc_init(void) {
    uint32_t error = power_up();
    if (error || (error = identify())) {
        mavo_log_print_format(MavoLogLevelError, kTag, "sdmmc_init_mmc failed");
        return error;
    }
    if ((error = wide_bus())) {
        mavo_log_print_format(MavoLogLevelError, kTag, "sdmmc_mmc_wide_bus_mode failed");
        return error;
    }
    if ((error = config_speed())) {
        mavo_log_print_format(MavoLogLevelError, kTag, "sdmmc_mmc_config_speed_bus_mode failed");
        return error;
    }
    if ((error = sdmmc_wait_for_transfer_state(SDMMC_STATE_WAIT_MS))) {
        return error;
    }
    // Needs the type from power_up() and both the CSD and the extended CSD from identify(), so it
    // can run only at the end.
    sdmmc_set_capacity(&sdmmc_driver.info, &sdmmc_driver.csd, sdmmc_driver.ext_csd);
    return 0;
}

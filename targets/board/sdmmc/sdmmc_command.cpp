// The command path: a command and its response, the card status of R1, the card's busy signal, and the
// data path set-up for the commands that move data.
#include <stdint.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/sdmmc.h"
#include "targets/board/sdmmc/sdmmc_internal.h"

namespace {

namespace s = regs::sdmmc;

// A command ends on the bus within microseconds; this only bounds a peripheral that never answers.
constexpr uint32_t kCommandWaitMs = 100;
// Counted in card clocks, so the time depends on the bus speed: 100 ms at 50 MHz but 12.5 s at 400
// kHz, where the 5 s software deadline of a register read ends first.
constexpr uint32_t kDataTimeoutCardClocks = 5000000;
constexpr uint32_t kSendStatus = 13;
constexpr uint32_t kAppCmd = 55;

struct StatusError {
    uint32_t status_bit;
    uint32_t error;
};

// R1 error bits, in the order they are reported: the first one set is the answer.
constexpr StatusError kStatusErrors[] = {
    {1u << 31, SDMMC_ERROR_ADDR_OUT_OF_RANGE},
    {1u << 30, SDMMC_ERROR_ADDR_MISALIGNED},
    {1u << 29, SDMMC_ERROR_BLOCK_LEN},
    {1u << 28, SDMMC_ERROR_ERASE_SEQ},
    {1u << 27, SDMMC_ERROR_BAD_ERASE_PARAM},
    {1u << 26, SDMMC_ERROR_WRITE_PROT},
    {1u << 24, SDMMC_ERROR_LOCK_UNLOCK},
    {1u << 23, SDMMC_ERROR_COM_CRC},
    {1u << 22, SDMMC_ERROR_ILLEGAL_CMD},
    {1u << 21, SDMMC_ERROR_CARD_ECC},
    {1u << 20, SDMMC_ERROR_CC},
    {1u << 19, SDMMC_ERROR_GENERAL},
    {1u << 18, SDMMC_ERROR_STREAM_READ},
    {1u << 17, SDMMC_ERROR_STREAM_WRITE},
    {1u << 16, SDMMC_ERROR_CID_CSD_OVERWRITE},
    {1u << 15, SDMMC_ERROR_WP_ERASE_SKIP},
    {1u << 14, SDMMC_ERROR_CARD_ECC_DISABLED},
    {1u << 13, SDMMC_ERROR_ERASE_RESET},
    {1u << 3, SDMMC_ERROR_AKE_SEQ},
};

// Returns a single error bit even when the card reports several: with bits 31 and 22 both set, the
// answer is the address range error. Bit 25, card locked, is not in the table and so does not
// count as an error.
uint32_t status_error(uint32_t status) {
    for (const StatusError& entry : kStatusErrors) {
        if (status & entry.status_bit) {
            return entry.error;
        }
    }
    return 0;
}

} // namespace

MavoHalSdError sdmmc_error_code(uint32_t error) {
    if (error == 0) {
        return MavoHalSdErrorNone;
    }
    // Clearing the lowest set bit leaves something only when several causes are present.
    if ((error & (error - 1)) != 0 || error == SDMMC_ERROR_CMD_CRC || error == SDMMC_ERROR_CMD_TIMEOUT) {
        return MavoHalSdErrorOther;
    }
    // For example, the data time-out is bit 3 and gives code 2, and the driver's own time-out is
    // bit 31 and gives code 30.
    uint32_t bit = static_cast<uint32_t>(__builtin_ctz(error));
    // Data CRC is code 1; from the data time-out on, bit n is code n - 1.
    return static_cast<MavoHalSdError>(bit == 1 ? 1 : bit - 1);
}

// Sends one command and waits for its end, judging only the bus side; the card status inside an R1
// answer is left to sdmmc_command_r1. The table below is indexed by the response kind and must
// keep the order of SdmmcResponse.
uint32_t sdmmc_command(uint32_t index, uint32_t argument, SdmmcResponse response, uint32_t cmdr_bits) {
    static const uint32_t kWaitresp[] = {s::kWaitrespNone, s::kWaitrespShort, s::kWaitrespShortNoCrc,
                                         s::kWaitrespLong};
    // Flags left by an earlier command would otherwise end the wait below at once.
    bus_write32(s::kIcr, s::kCommandFlags);
    bus_write32(s::kArgr, argument);
    // Writing CPSMEN starts the command, so the argument has to be in place before this.
    bus_write32(s::kCmdr, (index & s::kCmdrIndexMask) | (kWaitresp[response] << s::kCmdrWaitrespShift) |
                              s::kCmdrCpsmen | cmdr_bits);
    uint32_t done = response == SdmmcResponseNone ? s::kCmdsent : s::kCmdrend | s::kCtimeout | s::kCcrcfail;
    SdmmcDeadline deadline = sdmmc_deadline_start(kCommandWaitMs);
    uint32_t star = 0;
    for (;;) {
        star = bus_read32(s::kStar);
        // The path must also be idle, because the command register may not be written again while
        // a command is active.
        if ((star & done) && !(star & s::kCpsmact)) {
            break;
        }
        if (sdmmc_deadline_expired(&deadline)) {
            return SDMMC_ERROR_TIMEOUT;
        }
    }
    bus_write32(s::kIcr, s::kCommandFlags);
    if (star & s::kCtimeout) {
        return SDMMC_ERROR_CMD_TIMEOUT;
    }
    if (star & s::kCcrcfail) {
        // R3 carries no CRC: the peripheral flags every one.
        return response == SdmmcResponseShortNoCrc ? 0 : SDMMC_ERROR_CMD_CRC;
    }
    // A short response echoes the command index, and a mismatch is reported as a corrupt response.
    // R3 and R2 carry no index, so they are not compared.
    if (response == SdmmcResponseShort && (bus_read32(s::kRespcmdr) & s::kCmdrIndexMask) != index) {
        return SDMMC_ERROR_CMD_CRC;
    }
    return 0;
}

// word must be 0 to 3. In a long response word 0 holds the most significant bits, 127 to 96.
uint32_t sdmmc_response(uint32_t word) {
    static const uint32_t kResp[] = {s::kResp1, s::kResp2, s::kResp3, s::kResp4};
    return bus_read32(kResp[word]);
}

void sdmmc_long_response(uint32_t words[4]) {
    for (uint32_t i = 0; i < 4; i++) {
        words[i] = sdmmc_response(i);
    }
}

// A bus error is returned first, since the response register is meaningful only after a good
// response.
uint32_t sdmmc_command_r1(uint32_t index, uint32_t argument, uint32_t cmdr_bits) {
    uint32_t error = sdmmc_command(index, argument, SdmmcResponseShort, cmdr_bits);
    if (error) {
        return error;
    }
    return status_error(sdmmc_response(0));
}

uint32_t sdmmc_command_r1b(uint32_t index, uint32_t argument) {
    uint32_t error = sdmmc_command_r1(index, argument, 0);
    if (error) {
        return error;
    }
    // The R1 answer arrives before the card has finished its work, so D0 is watched separately,
    // for up to 5 s.
    SdmmcDeadline deadline = sdmmc_deadline_start(SDMMC_STATE_WAIT_MS);
    while (bus_read32(s::kStar) & s::kBusyd0) {
        if (sdmmc_deadline_expired(&deadline)) {
            return SDMMC_ERROR_TIMEOUT;
        }
    }
    bus_write32(s::kIcr, s::kBusyd0end);
    return 0;
}

// Tells the card to take the next command as an application command, so that command must follow
// directly. The address goes in the upper half of the argument: 0x1234 becomes 0x12340000.
uint32_t sdmmc_app_command(uint32_t rca) {
    return sdmmc_command_r1(kAppCmd, rca << SDMMC_RCA_SHIFT, 0);
}

uint32_t sdmmc_wait_for_transfer_state(uint32_t timeout_ms) {
    SdmmcDeadline deadline = sdmmc_deadline_start(timeout_ms);
    for (;;) {
        // The address is widened before the shift, because a 16-bit value would be promoted to a
        // signed int.
        uint32_t error = sdmmc_command_r1(kSendStatus, uint32_t{sdmmc_driver.card_rca} << SDMMC_RCA_SHIFT, 0);
        if (error) {
            return error;
        }
        // The state is in bits 9 to 12: a status of 0x900 gives 4, the transfer state. The
        // deadline is checked after this, so even a zero timeout asks the card once.
        if (((sdmmc_response(0) >> 9) & 0xF) == SDMMC_CARD_STATE_TRANSFER) {
            return 0;
        }
        if (sdmmc_deadline_expired(&deadline)) {
            return SDMMC_ERROR_TIMEOUT;
        }
    }
}

// Only prepares the transfer; the data phase starts with a command that has CMDTRANS set. The
// block size is given as a power of two, 9 for 512 bytes, and length must be a multiple of it.
void sdmmc_data_setup(void* buffer, uint32_t length, uint32_t block_size_log2, bool to_host) {
    bus_write32(s::kIcr, s::kDataFlags);
    bus_write32(s::kDtimer, kDataTimeoutCardClocks);
    bus_write32(s::kDlenr, length);
    bus_write32(s::kDctrl,
                (block_size_log2 << s::kDctrlDblocksizeShift) | (to_host ? s::kDctrlDtdirToHost : 0));
    // Every buffer the driver hands over lies in SRAM or the image's static data, below 4 GiB.
    bus_write32(s::kIdmabaser, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
    bus_write32(s::kIdmactrlr, s::kIdmactrlrIdmaen);
}

uint32_t sdmmc_read_register_data(uint32_t index, uint32_t argument, void* buffer, uint32_t length,
                                  uint32_t block_size_log2) {
    // The data path is set up before the command because the card may start sending right after
    // its response.
    sdmmc_data_setup(buffer, length, block_size_log2, true);
    uint32_t error = sdmmc_command_r1(index, argument, s::kCmdrCmdtrans);
    if (error) {
        return error;
    }
    SdmmcDeadline deadline = sdmmc_deadline_start(SDMMC_STATE_WAIT_MS);
    for (;;) {
        uint32_t star = bus_read32(s::kStar);
        // Errors are tested before the end flag, so a transfer that shows both counts as failed.
        // The flag bits are used directly as the error word, and two at once later become the code
        // Other.
        if (star & s::kDataErrorFlags) {
            error = star & s::kDataErrorFlags;
            break;
        }
        if (star & s::kIdmate) {
            error = SDMMC_ERROR_DMA;
            break;
        }
        if (star & s::kDataend) {
            break;
        }
        if (sdmmc_deadline_expired(&deadline)) {
            error = SDMMC_ERROR_DATA_TIMEOUT;
            break;
        }
    }
    // Each way out of the loop passes here, so the next transfer starts without old flags and with
    // the DMA off.
    bus_write32(s::kIcr, s::kDataFlags);
    bus_write32(s::kIdmactrlr, 0);
    return error;
}

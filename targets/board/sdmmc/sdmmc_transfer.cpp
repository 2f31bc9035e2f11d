// Block transfers by internal DMA, completed by the SD interrupt; unaligned buffers go block by block
// through the bounce buffer.
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/sdmmc.h"
#include "targets/board/interrupt/interrupt.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "targets/board/sdmmc/sdmmc_internal.h"

namespace {

namespace s = regs::sdmmc;

constexpr const char* kTag = "MavoHalSDMMC";
constexpr uint32_t kStopTransmission = 12;
// The normal end and the data errors are the conditions that raise the interrupt; data movement
// itself is left to the DMA.
constexpr uint32_t kDataInterrupts = s::kDataend | s::kDataErrorFlags;

// High capacity cards take block numbers as addresses, the others byte offsets.
bool block_addressed(void) {
    MavoHalSdType type = sdmmc_driver.info.type;
    return type == MavoHalSdTypeHCXC || type == MavoHalSdTypeMMCHighCapacity;
}

// Completion is reported through the event flag when one exists, so the caller can sleep, and
// otherwise through a word that wait_for_completion() polls.
void signal(uint32_t bits) {
    if (sdmmc_driver.dma.event) {
        mavo_event_flag_set(sdmmc_driver.dma.event, bits);
    } else {
        sdmmc_driver.dma.flags = sdmmc_driver.dma.flags | bits;
    }
}

// Must run before a transfer starts, or a signal left from an earlier one that timed out would
// count as the completion of the new one.
void clear_signals(void) {
    if (sdmmc_driver.dma.event) {
        mavo_event_flag_clear(sdmmc_driver.dma.event, SDMMC_SIGNAL_DONE | SDMMC_SIGNAL_ERROR);
    }
    sdmmc_driver.dma.flags = 0;
}

// Ends a transfer and wakes the waiter. Errors are tested first, so a transfer that raises both an
// error and the end flag is reported as failed. The interrupt is masked and its flags cleared
// before the stop command, and the signal comes last, when hal_error is already in place for the
// waiter to read.
void sdmmc_isr(void* context) {
    uint32_t star = bus_read32(s::kStar);
    SdmmcDma* dma = &sdmmc_driver.dma;
    if (star & s::kDataErrorFlags) {
        dma->hal_error = dma->hal_error | (star & s::kDataErrorFlags);
        bus_write32(s::kMaskr, 0);
        bus_write32(s::kIcr, s::kDataFlags);
        // The result of the stop command is dropped here because the data error is already
        // recorded and is the one to report.
        sdmmc_command_r1(kStopTransmission, 0, s::kCmdrCmdstop);
        signal(SDMMC_SIGNAL_ERROR);
    } else if (star & s::kDataend) {
        bus_write32(s::kMaskr, 0);
        bus_write32(s::kIcr, s::kDataFlags);
        // A multiple block transfer has no end on the card's side until CMD12 arrives, while a
        // single block ends by itself. If the stop fails, the transfer counts as failed even
        // though its data arrived.
        if (dma->state & SDMMC_TRANSFER_MULTIPLE_BLOCK) {
            uint32_t error = sdmmc_command_r1(kStopTransmission, 0, s::kCmdrCmdstop);
            if (error) {
                dma->hal_error = dma->hal_error | error;
                signal(SDMMC_SIGNAL_ERROR);
                return;
            }
        }
        signal(SDMMC_SIGNAL_DONE);
    }
}

// Done, error, or the time limit (0).
uint32_t wait_for_completion(uint32_t timeout_ms) {
    const uint32_t signals = SDMMC_SIGNAL_DONE | SDMMC_SIGNAL_ERROR;
    if (sdmmc_driver.dma.event) {
        uint32_t flags = mavo_event_flag_wait(sdmmc_driver.dma.event, signals, MavoFlagWaitAny, timeout_ms);
        // A failed wait returns a value with the error bit set, which must not be mistaken for
        // signal bits; it becomes 0, the same as a timeout.
        return (flags & MavoFlagError) ? 0 : flags & signals;
    }
    SdmmcDeadline deadline = sdmmc_deadline_start(timeout_ms);
    while (!(sdmmc_driver.dma.flags & signals)) {
        if (sdmmc_deadline_expired(&deadline)) {
            return 0;
        }
    }
    return sdmmc_driver.dma.flags & signals;
}

// One DMA transfer of `blocks` blocks from or to a word-aligned buffer.
uint32_t transfer_dma(bool write, uint8_t* buffer, uint32_t address, uint32_t blocks, uint32_t timeout_ms) {
    // The order guards against a completion that comes early: old signals are cleared, the state
    // the handler reads is stored, the data path is set up and the interrupt unmasked, and only
    // then does the command start the card.
    SdmmcDma* dma = &sdmmc_driver.dma;
    bool multiple = blocks > 1;
    clear_signals();
    dma->hal_error = 0;
    dma->state = (multiple ? SDMMC_TRANSFER_MULTIPLE_BLOCK : SDMMC_TRANSFER_SINGLE_BLOCK) |
                 (write ? SDMMC_TRANSFER_WRITE : SDMMC_TRANSFER_READ);
    sdmmc_data_setup(buffer, blocks * SDMMC_BLOCK_SIZE, 9, !write);
    bus_write32(s::kMaskr, kDataInterrupts);
    // Block 8 is sent as 8 to a high capacity card and as 8 * 512 = 4096 to the others.
    uint32_t card_address = block_addressed() ? address : address * SDMMC_BLOCK_SIZE;
    // CMD17 and CMD24 read and write one block, CMD18 and CMD25 several.
    uint32_t index = write ? (multiple ? 25 : 24) : (multiple ? 18 : 17);
    uint32_t error = sdmmc_command_r1(index, card_address, s::kCmdrCmdtrans);
    if (error) {
        mavo_log_print_format(MavoLogLevelError, kTag,
                              write ? "sdmmc_write_blocks_dma failed with error 0x%08lx"
                                    : "SDMMC_CmdReadSingle/MultiBlock failed with error 0x%08lx",
                              static_cast<unsigned long>(error));
        return error;
    }
    uint32_t signals = wait_for_completion(timeout_ms);
    if (signals == 0) {
        mavo_log_print_format(MavoLogLevelError, kTag, "DMA operation timeout for %lu blocks at 0x%08lx",
                              static_cast<unsigned long>(blocks), static_cast<unsigned long>(address));
        // Stop the data path so that nothing completes behind the caller's back.
        bus_write32(s::kMaskr, 0);
        sdmmc_command_r1(kStopTransmission, 0, s::kCmdrCmdstop);
        return SDMMC_ERROR_TIMEOUT;
    }
    if (signals & SDMMC_SIGNAL_ERROR) {
        error = dma->hal_error;
        mavo_log_print_format(MavoLogLevelError, kTag,
                              "DMA operation error 0x%08lx for %lu blocks at 0x%08lx",
                              static_cast<unsigned long>(error), static_cast<unsigned long>(blocks),
                              static_cast<unsigned long>(address));
        return error;
    }
    // After a write the card may still be programming when the data phase is over, and the next
    // command must find it ready. This wait gets the full timeout_ms again, so the whole call can
    // last longer than that value.
    error = sdmmc_wait_for_transfer_state(timeout_ms);
    if (error) {
        mavo_log_print_format(MavoLogLevelError, kTag,
                              "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at 0x%08lx: %u",
                              static_cast<unsigned long>(blocks), static_cast<unsigned long>(address),
                              static_cast<unsigned>(sdmmc_error_code(error)));
    }
    return error;
}

// Runs a request as one DMA transfer or block by block, with the interrupt handler installed just
// for its duration. The pointer is checked before the count, so NULL is refused even for an empty
// request.
MavoHalSdError transfer(bool write, uint8_t* buffer, uint32_t address, uint32_t count, uint32_t timeout_ms) {
    mavo_check(buffer != NULL);
    if (count == 0) {
        return MavoHalSdErrorNone;
    }
    // The sum is taken in 64 bits, since in 32 bits address 0xFFFFFFFF plus 2 would wrap to 1 and
    // pass the test.
    if (uint64_t{address} + count > sdmmc_driver.info.logical_block_count) {
        mavo_log_print_format(MavoLogLevelError, kTag, "Address out of range");
        return MavoHalSdErrorParam;
    }
    // Stale flags are cleared before the handler goes in, so it cannot fire for something that
    // happened earlier.
    bus_write32(s::kMaskr, 0);
    bus_write32(s::kIcr, s::kStaticFlags);
    mavo_hal_interrupt_set_isr_ex(MavoHalInterruptIdSdmmc1, MavoHalInterruptPriorityNormal, sdmmc_isr, NULL);

    uint32_t error = 0;
    while (count > 0 && error == 0) {
        // Each step is a multiple of four bytes, so the alignment stays the same throughout. Three
        // blocks at 0x20000002 become three bounced transfers, while at 0x20000004 they go as one.
        bool bounce = (reinterpret_cast<uintptr_t>(buffer) & 3u) != 0;
        uint32_t blocks = bounce ? 1 : count;
        if (bounce && write) {
            memcpy(sdmmc_driver.bounce, buffer, SDMMC_BLOCK_SIZE);
        }
        error = transfer_dma(write, bounce ? sdmmc_driver.bounce : buffer, address, blocks, timeout_ms);
        // The caller's buffer receives a bounced block only after that block has succeeded.
        if (error == 0 && bounce && !write) {
            memcpy(buffer, sdmmc_driver.bounce, SDMMC_BLOCK_SIZE);
        }
        buffer += blocks * SDMMC_BLOCK_SIZE;
        address += blocks;
        count -= blocks;
    }

    // Runs after success and failure alike: the interrupt is masked and the DMA turned off before
    // the handler is removed.
    bus_write32(s::kMaskr, 0);
    bus_write32(s::kIcr, s::kStaticFlags);
    bus_write32(s::kIdmactrlr, 0);
    mavo_hal_interrupt_set_isr_ex(MavoHalInterruptIdSdmmc1, MavoHalInterruptPriorityNormal, NULL, NULL);
    if (error) {
        // A failed transfer marks the card as not alive, while the range error above returns early
        // and leaves the mark alone.
        sdmmc_driver.card_alive = false;
    }
    return sdmmc_error_code(error);
}

} // namespace

MavoHalSdError mavo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count,
                                          uint32_t timeout_ms) {
    return transfer(false, buffer, address, count, timeout_ms);
}

MavoHalSdError mavo_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count,
                                           uint32_t timeout_ms) {
    // The buffer is only read on this path.
    return transfer(true, const_cast<uint8_t*>(buffer), address, count, timeout_ms);
}

/*
 * Lends out GPDMA1 channels from a bitmap and wraps the few register accesses drivers share. A
 * driver allocates a channel, programs it through its register base, enables it, and frees it when
 * done. Allocation and release both reset the channel inside a critical section. The GPDMA1 clock
 * must be on before any of this, and the per-channel calls do not check ownership.
 */
#include "targets/board/dma/dma.h"

#include <stddef.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/rcc.h"

namespace {

uint32_t allocated; // bit per channel

void reset_channel(uint32_t channel) {
    namespace d = regs::gpdma;
    uint32_t cr = d::channel(channel, d::kCr);
    if (bus_read32(cr) & d::kCrEn) {
        regs::set_bits(cr, d::kCrSusp);
    }
    bus_write32(cr, d::kCrReset);
    bus_write32(d::channel(channel, d::kFcr), d::kFlagsAll);
    // The set-up registers are zeroed one by one so the next owner inherits no addresses, links or
    // triggers.
    constexpr uint32_t kCleared[] = {d::kTr1, d::kTr2, d::kBr1, d::kSar, d::kDar, d::kLlr, d::kLbar};
    for (uint32_t reg : kCleared) {
        bus_write32(d::channel(channel, reg), 0);
    }
}

} // namespace

void mavo_hal_dma_init_early(void) {
    regs::set_bits(regs::rcc::kAhb1Enr, regs::rcc::kAhb1EnrGpdma1en);
}

void mavo_hal_dma_deinit_early(void) {
    regs::clear_bits(regs::rcc::kAhb1Enr, regs::rcc::kAhb1EnrGpdma1en);
}

uint32_t mavo_hal_dma_get_gpdma_channel_base(uint32_t channel) {
    mavo_check(channel < regs::gpdma::kChannels);
    return regs::gpdma::channel(channel, 0);
}

MavoHalInterruptId mavo_hal_dma_get_gpdma_interrupt_id(uint32_t channel) {
    if (channel > 15) {
        mavo_crash("Invalid argument");
    }
    // Relies on the ids of channels 0 to 15 being consecutive.
    return static_cast<MavoHalInterruptId>(MavoHalInterruptIdGpdma1Channel0 + channel);
}

bool mavo_hal_dma_allocate_gpdma_channel(uint32_t* channel) {
    mavo_check(channel != NULL);
    bool found = false;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // Counts from 11 down to 0; with 11 and 10 taken (0xC00) the caller gets 9 and the map becomes
    // 0xE00.
    for (uint32_t c = MAVO_HAL_DMA_GPDMA_CHANNELS; c-- > 0;) {
        if (!(allocated & (1u << c))) {
            allocated |= 1u << c;
            reset_channel(c);
            // Drops a handler the previous owner left, since freeing does not remove it.
            mavo_hal_interrupt_set_isr(mavo_hal_dma_get_gpdma_interrupt_id(c), NULL, NULL);
            *channel = c;
            found = true;
            break;
        }
    }
    __mavo_critical_exit(critical);
    return found;
}

void mavo_hal_dma_free_gpdma_channel(uint32_t channel) {
    mavo_check(channel < MAVO_HAL_DMA_GPDMA_CHANNELS);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // Freeing a channel twice, or one never allocated, is fatal.
    mavo_check(allocated & (1u << channel));
    reset_channel(channel);
    allocated &= ~(1u << channel);
    __mavo_critical_exit(critical);
}

void mavo_hal_dma_gpdma_enable(uint32_t channel) {
    regs::set_bits(mavo_hal_dma_get_gpdma_channel_base(channel) + regs::gpdma::kCr, regs::gpdma::kCrEn);
}

bool mavo_hal_dma_gpdma_is_idle(uint32_t channel) {
    return bus_read32(mavo_hal_dma_get_gpdma_channel_base(channel) + regs::gpdma::kSr) & regs::gpdma::kSrIdle;
}

void mavo_hal_dma_gpdma_clear_transfer_complete(uint32_t channel) {
    // The flag-clear register uses the status register's bit positions; writing one bit leaves the
    // other flags alone.
    bus_write32(mavo_hal_dma_get_gpdma_channel_base(channel) + regs::gpdma::kFcr, regs::gpdma::kSrTcf);
}

void mavo_hal_dma_gpdma_set_transfer_complete_interrupt(uint32_t channel, bool enable) {
    uint32_t cr = mavo_hal_dma_get_gpdma_channel_base(channel) + regs::gpdma::kCr;
    if (enable) {
        regs::set_bits(cr, regs::gpdma::kCrTcie);
    } else {
        regs::clear_bits(cr, regs::gpdma::kCrTcie);
    }
}

bool mavo_hal_dma_gpdma_is_transfer_complete_interrupt_enabled(uint32_t channel) {
    return bus_read32(mavo_hal_dma_get_gpdma_channel_base(channel) + regs::gpdma::kCr) & regs::gpdma::kCrTcie;
}

/*
 * Prepares SAI1 block A as an I2S master transmitter and reserves a GPDMA channel for it, without
 * starting either. Init runs once through a fixed order: amplifier pin low, audio PLL, bus clock,
 * block disabled, then divider, frame and slot settings, and the DMA interrupt last. The divider
 * is derived from the PLL frequency actually reported, and the resulting rate error is logged.
 */
#include "targets/board/sai/sai.h"

#include <stdint.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/sai.h"
#include "targets/board/bus/bus.h"
#include "targets/board/clock/clock.h"
#include "targets/board/dma/dma.h"
#include "targets/board/gpio/gpio.h"
#include "targets/board/interrupt/interrupt.h"
#include "targets/board/poll/poll.h"

#define TAG "MavoHalSAI"

namespace {

namespace s = regs::sai;
namespace d = regs::gpdma;

constexpr uint32_t kSampleRate = 44100;
// Master clock = 256 x the sample rate: the divider's input is the kernel clock over 256.
constexpr uint32_t kMasterClockRatio = 256;
constexpr uint32_t kDisableTimeoutUs = 10000;
// 32-bit frame of two 16-bit slots, frame sync for one half, as a channel identification, one bit early.
constexpr uint32_t kFrcrI2s =
    (31u << s::kFrcrFrlShift) | (15u << s::kFrcrFsallShift) | s::kFrcrFsdef | s::kFrcrFsoff;
// The slot count field holds the count minus one, and the mask enables slots 0 and 1.
constexpr uint32_t kSlotrTwoSlots = (1u << s::kSlotrNbslotShift) | (0x3u << s::kSlotrSlotenShift);

// Has static lifetime because its address is handed to the interrupt as context.
uint32_t dma_channel;

void dma_isr(void* context) {
    uint32_t channel = *static_cast<uint32_t*>(context);
    if (bus_read32(d::channel(channel, d::kSr)) & d::kSrTof) {
        bus_write32(d::channel(channel, d::kFcr), d::kSrTof);
        mavo_log_print_format(MavoLogLevelError, TAG, "SAI DMA trigger overrun");
    }
}

// The enable bit reads as set until the current frame ends, so the poll shows when the block has
// really stopped. Its configuration may be changed only after that.
bool sai_disable(void) {
    regs::clear_bits(s::kAcr1, s::kCr1SaiEn);
    return mavo_hal_poll_bits(s::kAcr1, s::kCr1SaiEn, 0, kDisableTimeoutUs);
}

} // namespace

void mavo_hal_sai_init(void) {
    // The amplifier stays off: nothing is played.
    mavo_hal_gpio_write(&gpio_audio_en, false);
    // The low level was written beforehand, so the pin drives low from the moment it becomes an
    // output.
    mavo_hal_gpio_init_simple(&gpio_audio_en, GpioModeOutputPushPull);

    mavo_hal_clock_audio_pll_init();
    mavo_hal_bus_enable(MavoHalBusSai1);
    if (!sai_disable()) {
        mavo_log_print_format(MavoLogLevelError, TAG, "mavo_hal_sai_disable failed");
        return;
    }
    uint32_t kernel_hz = mavo_hal_clock_get_freq(MavoHalClockSourcePll2P);
    uint32_t divided = kSampleRate * kMasterClockRatio;
    // Adding half the divisor rounds to the nearest integer. The target is 44100 x 256 = 11289600
    // Hz, so a kernel clock of 45158400 Hz would give 4 and exactly 44100 Hz.
    uint32_t mckdiv = (kernel_hz + divided / 2) / divided;
    mavo_check(mckdiv >= 1 && mckdiv <= 63);
    uint32_t real_freq = kernel_hz / (kMasterClockRatio * mckdiv);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "mckdiv: %lu, real_freq: %lu", (unsigned long)mckdiv,
                          (unsigned long)real_freq);
    float error = ((float)real_freq - (float)kSampleRate) * 100.0f / (float)kSampleRate;
    mavo_log_print_format(MavoLogLevelInfo, TAG, "error: %.2f%%", (double)error);

    // Master transmitter, 16-bit data, sampled on the rising edge, fed by DMA.
    bus_write32(s::kAcr1, s::kCr1Ds16 | s::kCr1Ckstr | s::kCr1Dmaen |
                              ((mckdiv << s::kCr1MckdivShift) & s::kCr1MckdivMask));
    bus_write32(s::kAcr2, s::kCr2FthQuarter);
    bus_write32(s::kAfrcr, kFrcrI2s);
    bus_write32(s::kAslotr, kSlotrTwoSlots);
    bus_write32(s::kAim, s::kImOvrudrie);

    mavo_check(mavo_hal_dma_allocate_gpdma_channel(&dma_channel));
    bus_write32(d::channel(dma_channel, d::kCr), d::kCrToie);
    mavo_hal_interrupt_set_isr(mavo_hal_dma_get_gpdma_interrupt_id(dma_channel), dma_isr, &dma_channel);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}

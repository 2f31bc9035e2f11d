// The LED driver chain's port: OCTOSPI1 writing on two data lines with no command phases, its data register
// fed by a GPDMA channel.
#include "lib/runtime/check/check.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/octospi.h"
#include "targets/board/bus/bus.h"
#include "targets/board/dma/dma.h"
#include "targets/board/gpio/gpio.h"
#include "targets/board/led_matrix/led_matrix.h"
#include "targets/board/poll/poll.h"

namespace {

namespace o = regs::octospi;
namespace d = regs::gpdma;

constexpr uint32_t kMemoryTypeStandard = 2;
constexpr uint32_t kDeviceSize = 31;
constexpr uint32_t kPrescaler = 7;           // kernel clock / 8
constexpr uint32_t kDmaRequestOctospi1 = 40; // GPDMA1 request line
constexpr uint32_t kBurst = 64;

const GpioPin* const kPins[] = {&gpio_front_display_sdi, &gpio_front_display_le, &gpio_front_display_dclk};

// The check matters only where pointers are wider than 32 bits; a null pointer passes and comes
// back as 0.
uint32_t address_of(const void* pointer) {
    uintptr_t value = (uintptr_t)pointer;
    mavo_check(value <= UINT32_MAX); // the DMA reaches 32-bit addresses only
    return (uint32_t)value;
}

} // namespace

// Clocks come first because the register writes need them. The pins are switched over last, once
// the port's format is set and the port is enabled.
void mavo_hal_led_matrix_port_init(void) {
    mavo_hal_bus_enable(MavoHalBusOctospi1);
    mavo_hal_bus_enable(MavoHalBusOctospim);
    bus_write32(o::kBase + o::kDcr1,
                kMemoryTypeStandard << o::kDcr1MtypShift | kDeviceSize << o::kDcr1DevsizeShift);
    bus_write32(o::kBase + o::kDcr2, kPrescaler);
    bus_write32(o::kBase + o::kDcr3, 0);
    bus_write32(o::kBase + o::kDcr4, 0);
    bus_write32(o::kBase + o::kDlr, 0xFFFFFFFFu); // undefined length: the port sends what it is given
    // Only the data phase is configured, with no instruction or address phase, so a byte written
    // to the data register goes out as it is.
    bus_write32(o::kBase + o::kCcr, o::kCcrDmodeTwoLines);
    bus_write32(o::kBase + o::kWccr, o::kCcrDmodeTwoLines);
    bus_write32(o::kBase + o::kTcr, 0);
    bus_write32(o::kBase + o::kWtcr, 0);
    bus_write32(o::kBase + o::kCr, o::kCrDmaen | o::kCrEn);
    bus_write32(regs::octospim::kBase + regs::octospim::kPcr1,
                regs::octospim::kPcrClken | regs::octospim::kPcrDqsen | regs::octospim::kPcrIolen);
    for (const GpioPin* pin : kPins) {
        mavo_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium,
                              GpioAltFn10Octospi);
    }
}

void mavo_hal_led_matrix_port_deinit(void) {
    mavo_hal_bus_reset(MavoHalBusOctospi1);
    mavo_hal_bus_reset(MavoHalBusOctospim);
    mavo_hal_bus_disable(MavoHalBusOctospi1);
    mavo_hal_bus_disable(MavoHalBusOctospim);
    for (const GpioPin* pin : kPins) {
        mavo_hal_gpio_init(pin, GpioModeInput, GpioPullDown, GpioSpeedLow);
    }
}

// The access has to be 8 bits wide: a 32-bit write would queue four bytes in the port's FIFO.
void mavo_hal_led_matrix_port_write_byte(uint8_t byte) {
    bus_write8(o::kBase + o::kDr, byte);
}

// A timeout only returns false; the transfer is not aborted here.
bool mavo_hal_led_matrix_port_wait_idle(uint32_t timeout_us) {
    return mavo_hal_poll_bits(o::kBase + o::kSr, o::kSrBusy, 0, timeout_us);
}

void mavo_hal_led_matrix_port_dma_init(uint32_t channel) {
    uint32_t base = mavo_hal_dma_get_gpdma_channel_base(channel);
    bus_write32(base + d::kCr, d::kCrReset);
    // The burst fields hold the length minus one, so 63 is written for 64. Only the source address
    // increments, so every byte lands on the one data register.
    bus_write32(base + d::kTr1,
                d::kTr1Sinc | (kBurst - 1) << d::kTr1SblShift | (kBurst - 1) << d::kTr1DblShift);
    // The request belongs to the destination side, so the port's FIFO paces the channel.
    bus_write32(base + d::kTr2, d::kTr2Dreq | kDmaRequestOctospi1);
    bus_write32(base + d::kCr, d::kCrPrioHigh);
}

// Transfer width, bursts and request line are not written here: they stay from the channel's
// dma_init, which must have run before. The byte count and addresses are set anew for each
// transfer because the channel changes them as it runs.
void mavo_hal_led_matrix_port_dma_prepare(uint32_t channel, const uint8_t* data, uint32_t size,
                                          bool complete_interrupt) {
    uint32_t base = mavo_hal_dma_get_gpdma_channel_base(channel);
    bus_write32(base + d::kCr, d::kCrReset);
    bus_write32(base + d::kCr, d::kCrPrioHigh | (complete_interrupt ? d::kCrTcie : 0));
    // The byte count is a 16-bit field, so size can be at most 65535.
    bus_write32(base + d::kBr1, size);
    bus_write32(base + d::kSar, address_of(data));
    bus_write32(base + d::kDar, o::kBase + o::kDr);
}

// The row scan: timers, the row register's SPI and the DMA that feeds it, all running without the processor.
#include "lib/runtime/check/check.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/rcc.h"
#include "platform/stm32u5/regs/spi.h"
#include "platform/stm32u5/regs/tim.h"
#include "targets/board/bus/bus.h"
#include "targets/board/dma/dma.h"
#include "targets/board/gpio/gpio.h"
#include "targets/board/led_matrix/led_matrix.h"

namespace {

namespace t = regs::tim;
namespace s = regs::spi;
namespace d = regs::gpdma;

constexpr uint32_t kTim5 = t::kTim5Base;
constexpr uint32_t kTim8 = t::kTim8Base;
constexpr uint32_t kSpi2 = s::kSpi2Base;

// Row steps: timer clock / 16, 180 counts; a frame may start at 170; the latch pulse covers 176..179.
constexpr uint32_t kRowPrescaler = 15;
constexpr uint32_t kRowPeriod = 180;
constexpr uint32_t kSyncCompare = 170;
constexpr uint32_t kLatchCompare = 176;
// Grey clock: timer clock / 10, pulses of 2 counts, 138 a row step.
constexpr uint32_t kGreyPrescaler = 9;
// A burst lasts 138 * 2 * 10 = 2760 timer clocks, a row step 180 * 16 = 2880. With the same clock
// on both timers the burst ends near row count 172.5, before the latch pulse begins at 176; a
// change to any of these numbers has to keep that order.
constexpr uint32_t kGreyPulses = 138;

constexpr uint32_t kSpi2KernelClock = 1; // selection 01
constexpr uint32_t kSpiBaudDivider = 2;  // kernel clock / 8
constexpr uint32_t kDmaRequestSpi2Tx = 9;
constexpr uint32_t kDmaTriggerTim5Trgo = 46;

uint32_t address_of(const void* pointer) {
    uintptr_t value = (uintptr_t)pointer;
    mavo_check(value <= UINT32_MAX); // the DMA reaches 32-bit addresses only
    return (uint32_t)value;
}

// The row register's pins are pulled down when released; the timers' pins are left as plain inputs.
void pin_off(const GpioPin* pin, GpioPull pull) {
    mavo_hal_gpio_init(pin, GpioModeInput, pull, GpioSpeedLow);
}

} // namespace

void mavo_hal_led_matrix_row_timer_init(void) {
    mavo_hal_bus_enable(MavoHalBusTim5);
    bus_write32(kTim5 + t::kPsc, kRowPrescaler);
    bus_write32(kTim5 + t::kArr, kRowPeriod - 1);
    bus_write32(kTim5 + t::kCr1, t::kCr1Arpe);
    bus_write32(kTim5 + t::kCr2, t::kCr2MmsUpdate);
    bus_write32(kTim5 + t::kCcmr1,
                t::ccmr_oc(1, t::kOcModeToggle, false) | t::ccmr_oc(2, t::kOcModePwm1, true));
    bus_write32(kTim5 + t::ccr(1), kSyncCompare);
    bus_write32(kTim5 + t::ccr(2), kLatchCompare);
    // Channel 2 is active below 176 and its polarity is inverted, so the pin is low for counts
    // 0..175 and high for 176..179.
    bus_write32(kTim5 + t::kCcer, t::ccer_e(1) | t::ccer_p(1) | t::ccer_e(2) | t::ccer_p(2));
    // Forces an update so the buffered prescaler and compare values apply from the first step.
    // This also raises the update flag, hence the clearing after it.
    bus_write32(kTim5 + t::kEgr, t::kEgrUg);
    bus_write32(kTim5 + t::kSr, 0);
    mavo_hal_gpio_init_ex(&gpio_front_display_row_latch, GpioModeAltFunctionPushPull, GpioPullNo,
                          GpioSpeedMedium, GpioAltFn2Tim5);
}

void mavo_hal_led_matrix_row_timer_deinit(void) {
    bus_write32(kTim5 + t::kCr1, 0);
    bus_write32(kTim5 + t::kDier, 0);
    mavo_hal_bus_disable(MavoHalBusTim5);
    pin_off(&gpio_front_display_row_latch, GpioPullNo);
}

// The grey clock and the scan channel wait for this timer's trigger, so they are to be set up
// before it starts. The first trigger comes when the counter first wraps, one full row step later.
void mavo_hal_led_matrix_row_timer_start(void) {
    regs::set_bits(kTim5 + t::kCr1, t::kCr1Cen);
}

void mavo_hal_led_matrix_row_timer_compare_interrupt(bool enable) {
    // Writing 0 clears a status flag and writing 1 leaves it alone, so only channel 1's flag is
    // touched. The flag rises at each row step even with the interrupt off; left standing, it
    // would fire at once instead of at count 170.
    bus_write32(kTim5 + t::kSr, ~t::sr_ccif(1));
    if (enable) {
        regs::set_bits(kTim5 + t::kDier, t::dier_ccie(1));
    } else {
        regs::clear_bits(kTim5 + t::kDier, t::dier_ccie(1));
    }
}

void mavo_hal_led_matrix_grey_clock_init(void) {
    mavo_hal_bus_enable(MavoHalBusTim8);
    bus_write32(kTim8 + t::kPsc, kGreyPrescaler);
    bus_write32(kTim8 + t::kArr, 1);
    // The update event comes after 137 repeats, 138 periods in all, and one-pulse mode stops the
    // counter there.
    bus_write32(kTim8 + t::kRcr, kGreyPulses - 1);
    bus_write32(kTim8 + t::kCcmr2, t::ccmr_oc(4, t::kOcModePwm1, true));
    bus_write32(kTim8 + t::ccr(4), 1);
    // The complementary output is inverted: low at count 0, high at count 1. The clock therefore
    // rests low between bursts, with the counter stopped at 0.
    bus_write32(kTim8 + t::kCcer, t::ccer_ne(4) | t::ccer_np(4));
    bus_write32(kTim8 + t::kBdtr, t::kBdtrMoe);
    bus_write32(kTim8 + t::kSmcr, t::kSmcrSmsTrigger | t::smcr_ts(t::kTsItr4)); // ITR4: TIM5's trigger output
    bus_write32(kTim8 + t::kEgr, t::kEgrUg);
    bus_write32(kTim8 + t::kSr, 0);
    // The enable bit is left out on purpose: in trigger mode TIM5's output sets it at each row
    // step.
    bus_write32(kTim8 + t::kCr1, t::kCr1Opm);
    mavo_hal_gpio_init_ex(&gpio_front_display_gclk, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium,
                          GpioAltFn3Tim8);
}

void mavo_hal_led_matrix_grey_clock_deinit(void) {
    bus_write32(kTim8 + t::kCr1, 0);
    bus_write32(kTim8 + t::kSmcr, 0);
    mavo_hal_bus_disable(MavoHalBusTim8);
    pin_off(&gpio_front_display_gclk, GpioPullNo);
}

void mavo_hal_led_matrix_row_spi_init(uint8_t first_byte) {
    regs::modify(regs::rcc::kCcipr1, regs::rcc::kCcipr1Spi2selMask,
                 kSpi2KernelClock << regs::rcc::kCcipr1Spi2selShift);
    mavo_hal_bus_enable(MavoHalBusSpi2);
    // With software slave select the internal select level has to be high before master mode is
    // set, or the block reports a mode fault and leaves master mode.
    bus_write32(kSpi2 + s::kCr1, s::kCr1Ssi);
    bus_write32(kSpi2 + s::kCfg1, s::kCfg1Dsize8 | kSpiBaudDivider << s::kCfg1MbrShift | s::kCfg1Txdmaen);
    bus_write32(kSpi2 + s::kCfg2, s::kCfg2Master | s::kCfg2CommTransmit | s::kCfg2Ssm);
    bus_write32(kSpi2 + s::kCr2, 0); // endless: the scan never ends a transfer
    mavo_hal_gpio_init_ex(&gpio_front_display_row_clock, GpioModeAltFunctionPushPull, GpioPullNo,
                          GpioSpeedMedium, GpioAltFn5Spi);
    mavo_hal_gpio_init_ex(&gpio_front_display_row_data, GpioModeAltFunctionPushPull, GpioPullNo,
                          GpioSpeedMedium, GpioAltFn3Spi2);
    bus_write32(kSpi2 + s::kCr1, s::kCr1Ssi | s::kCr1Spe);
    bus_write32(kSpi2 + s::kCr1, s::kCr1Ssi | s::kCr1Spe | s::kCr1Cstart);
    // This byte needs no trigger. If the row timer is started afterwards, it is latched at the end
    // of the first row step, and the channel's first byte follows at the first trigger.
    bus_write8(kSpi2 + s::kTxdr, first_byte);
}

void mavo_hal_led_matrix_row_spi_deinit(void) {
    bus_write32(kSpi2 + s::kCr1, s::kCr1Ssi);
    bus_write32(kSpi2 + s::kIfcr, s::kIfcrAll);
    mavo_hal_bus_disable(MavoHalBusSpi2);
    pin_off(&gpio_front_display_row_clock, GpioPullDown);
    pin_off(&gpio_front_display_row_data, GpioPullDown);
}

void mavo_hal_led_matrix_scan_dma_start(uint32_t channel, MavoHalGpdmaNode* node, const uint8_t* table,
                                        uint32_t size) {
    uint32_t node_address = address_of(node);
    uint32_t base = mavo_hal_dma_get_gpdma_channel_base(channel);
    node->tr1 = d::kTr1Sinc;
    // The burst lengths in tr1 stay zero, which means single bytes. Each one waits for a rising
    // trigger, so a pass over the table takes size row steps.
    node->tr2 = kDmaRequestSpi2Tx | d::kTr2Dreq | d::kTr2TrigmBurst |
                kDmaTriggerTim5Trgo << d::kTr2TrigselShift | d::kTr2TrigpolRising;
    node->br1 = size;
    node->sar = address_of(table);
    node->dar = kSpi2 + s::kTxdr;
    // The byte count and source address change as the channel runs, so the link reloads every
    // register from this same node and the table starts over.
    node->llr = d::kLlrUt1 | d::kLlrUt2 | d::kLlrUb1 | d::kLlrUsa | d::kLlrUda | d::kLlrUll |
                (node_address & d::kLlrLaMask);
    bus_write32(base + d::kCr, d::kCrReset);
    // The link holds only the low half of the node's address and this register the upper half:
    // 0x20012340 splits into 0x20010000 and 0x2340. The node has to be word aligned and lie within
    // one 64 KiB block.
    bus_write32(base + d::kLbar, node_address & 0xFFFF0000u);
    // The first pass runs from the registers themselves; the node is first fetched when that pass
    // ends.
    bus_write32(base + d::kTr1, node->tr1);
    bus_write32(base + d::kTr2, node->tr2);
    bus_write32(base + d::kBr1, node->br1);
    bus_write32(base + d::kSar, node->sar);
    bus_write32(base + d::kDar, node->dar);
    bus_write32(base + d::kLlr, node->llr);
    bus_write32(base + d::kCr, d::kCrPrioHigh | d::kCrEn);
}

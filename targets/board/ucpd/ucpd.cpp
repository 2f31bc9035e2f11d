/*
 * Runs the UCPD1 peripheral for a USB-C sink through thin register calls, leaving the protocol to
 * the caller and its interrupt handler. Init claims two DMA channels, configures and enables the
 * peripheral, and installs the handler; the other calls rely on that having happened. Received
 * bytes go by DMA from the data register into the buffer given to init, and sent bytes go by DMA
 * from the caller's memory. The channel numbers and the buffer are kept in one static record.
 */
#include "targets/board/ucpd/ucpd.h"

#include <stddef.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/pwr.h"
#include "platform/stm32u5/regs/ucpd.h"
#include "targets/board/bus/bus.h"
#include "targets/board/dma/dma.h"
#include "targets/board/gpio/gpio.h"

namespace r = regs::ucpd;
namespace dma = regs::gpdma;

namespace {

// Kernel clock 16 MHz: half-bit of 300 kbit/s at 27 cycles, 17-cycle inter-frame gap, 8-cycle transition
// window.
constexpr uint32_t kCfgr1Timing = (26u << r::kCfgr1HbitclkdivShift) | (16u << r::kCfgr1IfrgapShift) |
                                  (7u << r::kCfgr1TranswinShift) | (0u << r::kCfgr1PscShift);
// Upper limit for the wait in init, so that a missing Type-C event cannot hold up start-up.
constexpr uint32_t kFirstEventTimeoutMs = 10;

// Filled in once by init and only read afterwards by the DMA calls.
struct Ucpd {
    uint32_t rx_channel;
    uint32_t tx_channel;
    uint8_t* rx_buffer;
    uint32_t rx_size;
};

Ucpd ucpd;

uint32_t address_of(const void* pointer) {
    return (uint32_t)(uintptr_t)pointer;
}

// A byte-wide peripheral transfer on a channel, started at once.
void dma_start(uint32_t channel, uint32_t source, uint32_t destination, uint32_t size, uint32_t tr1,
               uint32_t tr2) {
    // The channel is reset and its old flags cleared before the new set-up goes in; the enable bit
    // comes last, when addresses and size are complete.
    uint32_t base = mavo_hal_dma_get_gpdma_channel_base(channel);
    bus_write32(base + dma::kCr, dma::kCrReset);
    bus_write32(base + dma::kFcr, dma::kFlagsAll);
    bus_write32(base + dma::kTr1, tr1);
    bus_write32(base + dma::kTr2, tr2);
    bus_write32(base + dma::kBr1, size);
    bus_write32(base + dma::kSar, source);
    bus_write32(base + dma::kDar, destination);
    // No linked list follows, so the channel ends after size bytes.
    bus_write32(base + dma::kLlr, 0);
    bus_write32(base + dma::kCr, dma::kCrEn);
}

void dma_stop(uint32_t channel) {
    bus_write32(mavo_hal_dma_get_gpdma_channel_base(channel) + dma::kCr, dma::kCrReset);
}

} // namespace

void mavo_hal_ucpd_init(uint8_t* rx_buffer, uint32_t rx_size, MavoHalInterruptIsr isr, void* context) {
    mavo_check(rx_buffer && rx_size > 0 && isr);
    ucpd.rx_buffer = rx_buffer;
    ucpd.rx_size = rx_size;
    mavo_hal_gpio_init_simple(&gpio_ucpd_cc1, GpioModeAnalog);
    mavo_hal_gpio_init_simple(&gpio_ucpd_cc2, GpioModeAnalog);
    mavo_hal_bus_enable(MavoHalBusUcpd1);
    mavo_hal_bus_enable(MavoHalBusCrc);
    mavo_check(mavo_hal_dma_allocate_gpdma_channel(&ucpd.rx_channel));
    mavo_check(mavo_hal_dma_allocate_gpdma_channel(&ucpd.tx_channel));

    // The timing, ordered-set and DMA fields can be written only while the peripheral is disabled,
    // hence the separate enable below.
    bus_write32(r::kCfgr1, kCfgr1Timing | r::kCfgr1RxOrdsetSop | r::kCfgr1RxOrdsetHardReset |
                               r::kCfgr1TxDmaEn | r::kCfgr1RxDmaEn);
    bus_write32(r::kImr, r::kSrTypeCEvt1 | r::kSrTypeCEvt2 | r::kSrRxHrstDet);
    // The dead-battery pull-down gives way to the sink's own Rd.
    regs::set_bits(regs::pwr::kUcpdr, regs::pwr::kUcpdrDbdis);
    regs::set_bits(r::kCfgr1, r::kCfgr1UcpdEn);
    bus_write32(r::kCr, r::kCrAnaMode | r::kCrCcEnableBoth);

    uint32_t start = mavo_get_tick();
    // Either line's event ends the wait. Running out of time is no error: init carries on and
    // installs the handler all the same.
    while (!(bus_read32(r::kSr) & (r::kSrTypeCEvt1 | r::kSrTypeCEvt2))) {
        if (mavo_get_tick() - start >= kFirstEventTimeoutMs) {
            break;
        }
    }
    // Cleared before the handler is installed, so an event seen by the wait does not reach isr.
    // The line state at start can be read with mavo_hal_ucpd_get_cc_states.
    bus_write32(r::kIcr, r::kSrTypeCEvt1 | r::kSrTypeCEvt2);
    mavo_hal_interrupt_set_isr_ex(MavoHalInterruptIdUcpd1, MavoHalInterruptPriorityHighest, isr, context);
}

uint32_t mavo_hal_ucpd_get_status(void) {
    return bus_read32(r::kSr);
}

// Writing a 1 clears that flag and a 0 leaves it alone, so flags that came up since the status was
// read survive.
void mavo_hal_ucpd_clear_status(uint32_t flags) {
    bus_write32(r::kIcr, flags);
}

void mavo_hal_ucpd_get_cc_states(uint8_t* cc1, uint8_t* cc2) {
    mavo_check(cc1 && cc2);
    // Both states come from one read and so belong to the same moment.
    uint32_t sr = bus_read32(r::kSr);
    *cc1 = (uint8_t)((sr >> r::kSrVstateCc1Shift) & r::kSrVstateMask);
    *cc2 = (uint8_t)((sr >> r::kSrVstateCc2Shift) & r::kSrVstateMask);
}

void mavo_hal_ucpd_set_detectors(bool enabled) {
    // These bits switch the detectors off, so enabling means clearing them.
    uint32_t both = r::kCrCc1TcDis | r::kCrCc2TcDis;
    regs::modify(r::kCr, both, enabled ? 0 : both);
}

void mavo_hal_ucpd_select_line(uint8_t line) {
    mavo_check(line == 1 || line == 2);
    // The select bit is 0 for CC1 and 1 for CC2.
    regs::modify(r::kCr, r::kCrPhyCcSel, line == 2 ? r::kCrPhyCcSel : 0);
}

void mavo_hal_ucpd_set_receiver(bool enabled) {
    regs::modify(r::kCr, r::kCrPhyRxEn, enabled ? r::kCrPhyRxEn : 0);
}

void mavo_hal_ucpd_enable_interrupts(uint32_t flags) {
    regs::set_bits(r::kImr, flags);
}

void mavo_hal_ucpd_disable_interrupts(uint32_t flags) {
    regs::clear_bits(r::kImr, flags);
}

void mavo_hal_ucpd_rx_dma_start(void) {
    // Only the memory side increments; the source stays on the receive data register. Each start
    // programs the full buffer size again.
    dma_start(ucpd.rx_channel, r::kRxdr, address_of(ucpd.rx_buffer), ucpd.rx_size, dma::kTr1Dinc,
              r::kDmaRequestRx);
}

void mavo_hal_ucpd_rx_dma_stop(void) {
    dma_stop(ucpd.rx_channel);
}

uint32_t mavo_hal_ucpd_rx_ordered_set(void) {
    return bus_read32(r::kRxOrdsetr) & 0x7u;
}

uint32_t mavo_hal_ucpd_rx_size(void) {
    // The byte count is ten bits wide, at most 1023.
    return bus_read32(r::kRxPayszr) & 0x3FFu;
}

void mavo_hal_ucpd_transmit_sop(const uint8_t* data, uint32_t size) {
    mavo_check(data && size > 0);
    // The DMA is armed before the send bit is set, so that payload bytes are ready when the PHY
    // asks for them; otherwise the transmitter could underrun.
    dma_start(ucpd.tx_channel, address_of(data), r::kTxdr, size, dma::kTr1Sinc,
              r::kDmaRequestTx | dma::kTr2Dreq);
    bus_write32(r::kTxOrdsetr, r::kOrderedSetSop);
    bus_write32(r::kTxPayszr, size);
    regs::set_bits(r::kCr, r::kCrTxSend);
}

// Needs neither DMA nor a payload size, unlike an SOP message.
void mavo_hal_ucpd_send_hard_reset(void) {
    regs::set_bits(r::kCr, r::kCrTxHrst);
}

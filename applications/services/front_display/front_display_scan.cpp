/*
 * Feeds the row register from a 24-byte table by DMA and provides single synchronisation points
 * for frame transfers. A request arms the scan DMA's completion interrupt; that one arms the row
 * timer's compare interrupt, which starts the driver's transfer. Both interrupts switch themselves
 * off, so one request gives one start. Turning the rows on or off only rewrites the table, without
 * stopping the scan.
 */
#include "applications/services/front_display/front_display_scan.h"

#include <stdlib.h>
#include <string.h>

#include "applications/services/front_display/front_display_driver.h"
#include "lib/runtime/check/check.h"
#include "targets/board/dma/dma.h"
#include "targets/board/interrupt/interrupt.h"
#include "targets/board/led_matrix/led_matrix.h"

namespace {

constexpr uint32_t kScanSteps = 24;
constexpr uint8_t kRowsOff = 0x20;
const uint8_t kRowsOn[kScanSteps] = {0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
                                     0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01};

// The DMA reads the node and the table, so they live in the heap (device memory), not in static data.
struct FrontDisplayScan {
    MavoHalGpdmaNode dma_link_node;
    uint32_t dma_channel;
    uint8_t scan_order_table[kScanSteps];
};

FrontDisplayScan* scan;

// End of a scan frame: the next compare of the row timer is the synchronisation point.
void scan_dma_tc_irq(void*) {
    mavo_hal_dma_gpdma_clear_transfer_complete(scan->dma_channel);
    mavo_hal_dma_gpdma_set_transfer_complete_interrupt(scan->dma_channel, false);
    mavo_hal_led_matrix_row_timer_compare_interrupt(true);
}

void row_timer_irq(void*) {
    mavo_hal_led_matrix_row_timer_compare_interrupt(false);
    // The vsync byte must come before the frame data, as both leave through the same port.
    front_display_driver_vsync_trig();
    front_display_driver_send_buf_start();
}

} // namespace

void front_display_scan_init(void) {
    if (scan == NULL) {
        scan = (FrontDisplayScan*)malloc(sizeof(FrontDisplayScan));
    }
    // The record outlives deinit and may still hold the lit table, so it is darkened before the
    // DMA starts reading it.
    memset(scan->scan_order_table, kRowsOff, kScanSteps);
    mavo_hal_led_matrix_row_timer_init();
    mavo_hal_interrupt_set_isr_ex(MavoHalInterruptIdTim5, MavoHalInterruptPriorityKamiSama, row_timer_irq,
                                  NULL);
    mavo_hal_led_matrix_grey_clock_init();
    mavo_hal_led_matrix_row_spi_init(kRowsOff);
    mavo_check(mavo_hal_dma_allocate_gpdma_channel(&scan->dma_channel));
    mavo_hal_interrupt_set_isr_ex(mavo_hal_dma_get_gpdma_interrupt_id(scan->dma_channel),
                                  MavoHalInterruptPriorityKamiSama, scan_dma_tc_irq, NULL);
    mavo_hal_led_matrix_scan_dma_start(scan->dma_channel, &scan->dma_link_node, scan->scan_order_table,
                                       kScanSteps);
}

void front_display_scan_deinit(void) {
    mavo_check(scan != NULL);
    mavo_hal_interrupt_set_isr(mavo_hal_dma_get_gpdma_interrupt_id(scan->dma_channel), NULL, NULL);
    mavo_hal_dma_free_gpdma_channel(scan->dma_channel);
    mavo_hal_led_matrix_row_spi_deinit();
    mavo_hal_led_matrix_grey_clock_deinit();
    mavo_hal_led_matrix_row_timer_deinit();
    mavo_hal_interrupt_set_isr(MavoHalInterruptIdTim5, NULL, NULL);
}

void front_display_scan_start(void) {
    mavo_hal_led_matrix_row_timer_start();
}

// Called from the driver's completion interrupt to light the rows, and from the service thread to
// darken them for sleep.
void front_display_scan_output_enable(bool enable) {
    if (enable) {
        memcpy(scan->scan_order_table, kRowsOn, kScanSteps);
    } else {
        memset(scan->scan_order_table, kRowsOff, kScanSteps);
    }
}

void front_display_scan_data_sync_enable(void) {
    // Scan frames that ended while the interrupt was off leave the flag set; without clearing it
    // the interrupt would fire at once, in the middle of a scan frame.
    mavo_hal_dma_gpdma_clear_transfer_complete(scan->dma_channel);
    mavo_hal_dma_gpdma_set_transfer_complete_interrupt(scan->dma_channel, true);
}

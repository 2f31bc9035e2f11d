#pragma once
// The front LED matrix's blocks: OCTOSPI1 as the two-wire port of the LED driver chain (D0 data, D1 latch
// enable, its clock the data clock) fed by a GPDMA channel, and the row scan: TIM5 stepping the rows (its
// update the trigger output, channel 1's compare the point where a frame may start, channel 2 latching the
// row register), TIM8 bursting the grey clock at every row step, SPI2 shifting the row register from a
// GPDMA channel that sends one byte per row step from a table, linked to itself.

#include <stdbool.h>
#include <stdint.h>

#include "targets/board/dma/dma.h"

#ifdef __cplusplus
extern "C" {
#endif

// Clocks, the port in data-only mode on two lines with DMA, and its pins; deinit turns all of it off and
// leaves the pins as inputs with pull-down.
void mavo_hal_led_matrix_port_init(void);
void mavo_hal_led_matrix_port_deinit(void);
// One byte straight into the port's data register.
void mavo_hal_led_matrix_port_write_byte(uint8_t byte);
// Waits until the port has clocked out every byte it was given (its DMA finishes earlier, with the last
// bytes still in the port's FIFO); false when timeout_us passed first.
bool mavo_hal_led_matrix_port_wait_idle(uint32_t timeout_us);
// Memory to the port on its request, high priority, bursts of 64; the channel stopped.
void mavo_hal_led_matrix_port_dma_init(uint32_t channel);
// Stops and resets the channel and points it at size bytes of data; it starts when enabled.
void mavo_hal_led_matrix_port_dma_prepare(uint32_t channel, const uint8_t* data, uint32_t size,
                                          bool complete_interrupt);

// TIM5: 180 counts a row step, compare interrupt at 170, latch pulse in counts 176..179 on its pin.
void mavo_hal_led_matrix_row_timer_init(void);
void mavo_hal_led_matrix_row_timer_deinit(void);
void mavo_hal_led_matrix_row_timer_start(void);
// Clears channel 1's compare flag, then enables or disables its interrupt.
void mavo_hal_led_matrix_row_timer_compare_interrupt(bool enable);
// TIM8: 138 grey-clock pulses of 2 counts at each row step, started by TIM5's trigger output.
void mavo_hal_led_matrix_grey_clock_init(void);
void mavo_hal_led_matrix_grey_clock_deinit(void);
// SPI2 sending to the row register from DMA, started, its first byte sent.
void mavo_hal_led_matrix_row_spi_init(uint8_t first_byte);
void mavo_hal_led_matrix_row_spi_deinit(void);
// The scan channel: node linked to itself, size bytes of table to SPI2, one byte per row-timer trigger,
// transfer complete at the end of each pass; enabled at once. node and table stay in use while it runs.
void mavo_hal_led_matrix_scan_dma_start(uint32_t channel, MavoHalGpdmaNode* node, const uint8_t* table,
                                        uint32_t size);

#ifdef __cplusplus
}
#endif

#pragma once
// UCPD1 as a USB-C sink: CC line detection, the PHY on one CC line, reception of SOP messages and Hard
// Resets by DMA into a buffer of the caller's, SOP transmission by DMA, and the peripheral's interrupt.

#include <stdbool.h>
#include <stdint.h>

#include "targets/board/interrupt/interrupt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status and interrupt bits.
#define MAVO_HAL_UCPD_FLAG_TX_MSG_DISC (1u << 1)
#define MAVO_HAL_UCPD_FLAG_TX_MSG_SENT (1u << 2)
#define MAVO_HAL_UCPD_FLAG_TX_MSG_ABT (1u << 3)
#define MAVO_HAL_UCPD_FLAG_HRST_DISC (1u << 4)
#define MAVO_HAL_UCPD_FLAG_HRST_SENT (1u << 5)
#define MAVO_HAL_UCPD_FLAG_TX_UND (1u << 6)
#define MAVO_HAL_UCPD_FLAG_RX_ORD_DET (1u << 9)
#define MAVO_HAL_UCPD_FLAG_RX_HRST_DET (1u << 10)
#define MAVO_HAL_UCPD_FLAG_RX_OVR (1u << 11)
#define MAVO_HAL_UCPD_FLAG_RX_MSG_END (1u << 12)
#define MAVO_HAL_UCPD_FLAG_RX_ERR (1u << 13)
#define MAVO_HAL_UCPD_FLAG_TYPEC_EVT1 (1u << 14)
#define MAVO_HAL_UCPD_FLAG_TYPEC_EVT2 (1u << 15)

// Received ordered sets.
#define MAVO_HAL_UCPD_ORDSET_SOP 0u

// Sink on both CC lines, SOP and Hard Reset reception, both DMA channels, the dead-battery pull-down
// released; waits for the first Type-C event, clears it, and installs isr at the highest priority with
// the Type-C and Hard Reset interrupts on.
void mavo_hal_ucpd_init(uint8_t* rx_buffer, uint32_t rx_size, MavoHalInterruptIsr isr, void* context);

uint32_t mavo_hal_ucpd_get_status(void);
void mavo_hal_ucpd_clear_status(uint32_t flags);
// Type-C voltage states (0..3) of both lines.
void mavo_hal_ucpd_get_cc_states(uint8_t* cc1, uint8_t* cc2);
void mavo_hal_ucpd_set_detectors(bool enabled);
// 1 or 2.
void mavo_hal_ucpd_select_line(uint8_t line);
void mavo_hal_ucpd_set_receiver(bool enabled);
void mavo_hal_ucpd_enable_interrupts(uint32_t flags);
void mavo_hal_ucpd_disable_interrupts(uint32_t flags);

// Reception into the init buffer, from its start.
void mavo_hal_ucpd_rx_dma_start(void);
void mavo_hal_ucpd_rx_dma_stop(void);
uint32_t mavo_hal_ucpd_rx_ordered_set(void);
uint32_t mavo_hal_ucpd_rx_size(void);

// An SOP message from data (kept until it is sent).
void mavo_hal_ucpd_transmit_sop(const uint8_t* data, uint32_t size);
void mavo_hal_ucpd_send_hard_reset(void);

#ifdef __cplusplus
}
#endif

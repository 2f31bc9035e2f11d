#pragma once
// GPDMA1 channels handed out to drivers, and their interrupt sources.

#include <stdbool.h>
#include <stdint.h>

#include "targets/board/interrupt/interrupt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Channels 0..11 are handed out; 12..15 (the two-dimensional ones) stay with the board.
#define MAVO_HAL_DMA_GPDMA_CHANNELS 12u

void mavo_hal_dma_init_early(void);
void mavo_hal_dma_deinit_early(void);
// The highest free channel, reset and without a handler; false when all are taken.
bool mavo_hal_dma_allocate_gpdma_channel(uint32_t* channel);
void mavo_hal_dma_free_gpdma_channel(uint32_t channel);
MavoHalInterruptId mavo_hal_dma_get_gpdma_interrupt_id(uint32_t channel);
// The channel's register block.
uint32_t mavo_hal_dma_get_gpdma_channel_base(uint32_t channel);

// A linked-list node as a channel loads it: the registers its link word's update bits name, in this order.
typedef struct {
    uint32_t tr1;
    uint32_t tr2;
    uint32_t br1;
    uint32_t sar;
    uint32_t dar;
    uint32_t llr;
} MavoHalGpdmaNode;

// A prepared channel starts (at its next request or trigger).
void mavo_hal_dma_gpdma_enable(uint32_t channel);
bool mavo_hal_dma_gpdma_is_idle(uint32_t channel);
void mavo_hal_dma_gpdma_clear_transfer_complete(uint32_t channel);
void mavo_hal_dma_gpdma_set_transfer_complete_interrupt(uint32_t channel, bool enable);
bool mavo_hal_dma_gpdma_is_transfer_complete_interrupt_enabled(uint32_t channel);

#ifdef __cplusplus
}
#endif

#pragma once
// The audio interface: SAI1 block A as I2S master at 44.1 kHz from the audio PLL, with its DMA channel.
// Nothing is played in this system; the amplifier stays off.

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_sai_init(void);

#ifdef __cplusplus
}
#endif

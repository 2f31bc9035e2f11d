#pragma once
// The clock tree: 4 MHz from the MSI at early start, 160 MHz from PLL1 afterwards, the audio PLL, and the
// frequencies of the kernel clocks the drivers divide down.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MavoHalClockSourceSysclk,
    MavoHalClockSourceHclk,
    MavoHalClockSourcePclk1,
    MavoHalClockSourcePclk2,
    MavoHalClockSourcePclk3,
    MavoHalClockSourceHsi16,
    MavoHalClockSourceHsi48,
    MavoHalClockSourceLse,
    MavoHalClockSourcePll1P, // SDMMC
    MavoHalClockSourcePll1Q,
    MavoHalClockSourcePll2P, // SAI1, once the audio PLL runs
    MavoHalClockSourceMax,
} MavoHalClockSource;

// The reset clock: MSIS at 4 MHz as system clock.
void mavo_hal_clock_init_early(void);
// 160 MHz: voltage range 1 with the EPOD booster, four flash wait states, PLL1 from HSI16; HSI48 for the RNG
// and USB; the kernel clock selects.
void mavo_hal_clock_init(void);
// Back to the reset clock, before leaving for another program.
void mavo_hal_clock_deinit_early(void);
// Starts PLL2 for the audio interface (its P output is SAI1's kernel clock).
void mavo_hal_clock_audio_pll_init(void);

// In Hz; 0 for a clock that is not running.
uint32_t mavo_hal_clock_get_freq(MavoHalClockSource source);

#ifdef __cplusplus
}
#endif

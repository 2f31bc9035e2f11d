#pragma once
// The front display's power line (PB12, open-drain): released it enables the supply and reads back its
// power-good state, driven low it cuts the supply. Both edges interrupt.

#include <stdbool.h>

#include "targets/board/gpio/gpio.h"

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_display_power_pin_init(void);
void mavo_hal_display_power_enable(void);
void mavo_hal_display_power_disable(void);
bool mavo_hal_display_power_pin_read(void);
// The callback runs in interrupt context on every edge while enabled.
void mavo_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context);
void mavo_hal_display_power_pin_interrupt_enable(void);
void mavo_hal_display_power_pin_interrupt_disable(void);

#ifdef __cplusplus
}
#endif

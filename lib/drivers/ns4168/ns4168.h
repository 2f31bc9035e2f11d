#pragma once
// The NS4168 audio amplifier: one enable line. This system never plays sound, so it only keeps it off.

#include "targets/board/gpio/gpio.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Ns4168 Ns4168;

// Keeps the enable pin.
Ns4168* ns4168_alloc(const GpioPin* enable_pin);
// Drives the pin low, then makes it a push-pull output: the amplifier is off.
void ns4168_init(Ns4168* amplifier);

#ifdef __cplusplus
}
#endif

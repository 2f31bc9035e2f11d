#include "lib/drivers/ns4168/ns4168.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"

struct Ns4168 {
    const GpioPin* enable_pin;
};

Ns4168* ns4168_alloc(const GpioPin* enable_pin) {
    mavo_check(enable_pin);
    Ns4168* amplifier = (Ns4168*)malloc(sizeof(Ns4168));
    amplifier->enable_pin = enable_pin;
    return amplifier;
}

void ns4168_init(Ns4168* amplifier) {
    mavo_check(amplifier);
    // Level first, so the pin never drives high on the way.
    mavo_hal_gpio_write(amplifier->enable_pin, false);
    mavo_hal_gpio_init_simple(amplifier->enable_pin, GpioModeOutputPushPull);
}

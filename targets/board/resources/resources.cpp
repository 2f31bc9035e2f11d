#include "targets/board/resources/resources.h"

#include "targets/board/gpio/gpio.h"

namespace {

// Pins nothing drives until a driver takes them.
const GpioPin* const kIdlePins[] = {&gpio_917_rst, &gpio_917_swo, &gpio_i2c_scl, &gpio_i2c_sda};

} // namespace

void mavo_hal_resources_init_early(void) {
    // The amplifier is off from the start: its enable line would otherwise float.
    mavo_hal_gpio_write(&gpio_audio_en, false);
    mavo_hal_gpio_init_simple(&gpio_audio_en, GpioModeOutputPushPull);
    for (const GpioPin* pin : kIdlePins) {
        mavo_hal_gpio_init_simple(pin, GpioModeAnalog);
    }
}

void mavo_hal_resources_deinit_early(void) {
    mavo_hal_gpio_init_simple(&gpio_audio_en, GpioModeAnalog);
    for (const GpioPin* pin : kIdlePins) {
        mavo_hal_gpio_init_simple(pin, GpioModeAnalog);
    }
}

/*
 * Drives and watches one open-drain line through the GPIO driver, so the same pin serves as switch
 * and as status input.
 */
#include "targets/board/display_power/display_power.h"

void mavo_hal_display_power_pin_init(void) {
    const GpioPin* pin = &gpio_front_display_power_en;
    // The latch is set high before the pin becomes an output, so switching to open-drain leaves
    // the line released.
    mavo_hal_gpio_write(pin, true);
    // The interrupt mode sets up the pin's EXTI line for both edges; the output mode that follows keeps it.
    mavo_hal_gpio_init(pin, GpioModeInterruptRiseFall, GpioPullUp, GpioSpeedLow);
    mavo_hal_gpio_init(pin, GpioModeOutputOpenDrain, GpioPullUp, GpioSpeedLow);
}

void mavo_hal_display_power_enable(void) {
    mavo_hal_gpio_write(&gpio_front_display_power_en, true);
}

void mavo_hal_display_power_disable(void) {
    mavo_hal_gpio_write(&gpio_front_display_power_en, false);
}

bool mavo_hal_display_power_pin_read(void) {
    return mavo_hal_gpio_read(&gpio_front_display_power_en);
}

// Also enables the callback at once; a second attach is fatal because the EXTI line then has an
// owner.
void mavo_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context) {
    mavo_hal_gpio_add_int_callback(&gpio_front_display_power_en, callback, context);
}

void mavo_hal_display_power_pin_interrupt_enable(void) {
    mavo_hal_gpio_enable_int_callback(&gpio_front_display_power_en);
}

void mavo_hal_display_power_pin_interrupt_disable(void) {
    mavo_hal_gpio_disable_int_callback(&gpio_front_display_power_en);
}

#include "targets/board/power_917/power_917.h"

#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/gpio/gpio.h"

namespace {

constexpr uint32_t kResetLowMs = 20;
// Boot-select stays low this long after reset is released, until the bootloader has sampled it.
constexpr uint32_t kBootSelectHoldMs = 150;

} // namespace

void mavo_hal_power_reset_917(bool to_dfu) {
    // Levels first, so the pins come up driving high without a glitch.
    mavo_hal_gpio_write(&gpio_917_swo, true);
    mavo_hal_gpio_write(&gpio_917_rst, true);
    mavo_hal_gpio_init_simple(&gpio_917_swo, GpioModeOutputPushPull);
    mavo_hal_gpio_init_simple(&gpio_917_rst, GpioModeOutputPushPull);
    if (to_dfu) {
        mavo_hal_gpio_write(&gpio_917_swo, false);
    }
    mavo_hal_gpio_write(&gpio_917_rst, false);
    mavo_delay_ms(kResetLowMs);
    mavo_hal_gpio_write(&gpio_917_rst, true);
    if (to_dfu) {
        mavo_delay_ms(kBootSelectHoldMs);
    }
    mavo_hal_gpio_init_simple(&gpio_917_swo, GpioModeAnalog);
    mavo_hal_gpio_init_simple(&gpio_917_rst, GpioModeAnalog);
}

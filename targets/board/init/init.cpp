/*
 * Sets the order in which the board's modules start and stop. The early phase prepares what the
 * later one builds on, such as clocks, the kernel tick and the I2C mutex, and the shutdown takes
 * part of it down again.
 */
#include "targets/board/init/init.h"

#include "targets/board/bus/bus.h"
#include "targets/board/clock/clock.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/dma/dma.h"
#include "targets/board/flash/flash.h"
#include "targets/board/i2c/i2c.h"
#include "targets/board/interrupt/interrupt.h"
#include "targets/board/nvm/nvm.h"
#include "targets/board/random/random.h"
#include "targets/board/resources/resources.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sai/sai.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "targets/board/serial/serial_control.h"
#include "targets/board/spi/spi.h"
#include "targets/board/usb/usb.h"
#include "targets/board/version/version.h"

void mavo_hal_init_early(void) {
    mavo_hal_cortex_init_early();
    mavo_hal_mpu_init_early();
    mavo_hal_clock_init_early();
    mavo_hal_bus_init_early();
    mavo_hal_dma_init_early();
    mavo_hal_resources_init_early();
    // Works out the tick reload from the core clock's frequency, so it must follow the clock
    // set-up.
    mavo_hal_os_init();
    mavo_hal_spi_config_init_early();
    mavo_hal_i2c_init_early();
    mavo_hal_rtc_init_early();
    mavo_hal_nvm_init_early();
    mavo_hal_version_init();
}

// Lines logged before the serial control service has put the log on its port reach no output.
void mavo_hal_init(void) {
    mavo_hal_clock_init();
    mavo_hal_serial_control_init();
    mavo_hal_nvm_init();
    mavo_hal_sdmmc_init(false);
    mavo_hal_random_init();
    mavo_hal_rtc_init();
    // Arms the watch on the low-speed crystal only if that crystal already runs, so it must stay
    // after whatever starts it.
    mavo_hal_interrupt_init();
    mavo_hal_flash_init();
    mavo_hal_spi_config_init();
    mavo_hal_i2c_init();
    mavo_hal_usb_init();
    mavo_hal_sai_init();
}

// Reverse of the early order: the I2C step, for one, still calls the bus module.
void mavo_hal_deinit_early(void) {
    mavo_hal_rtc_deinit_early();
    mavo_hal_i2c_deinit_early();
    mavo_hal_resources_deinit_early();
    mavo_hal_dma_deinit_early();
    mavo_hal_bus_deinit_early();
    mavo_hal_clock_deinit_early();
}

#pragma once
// The back display's SPI bus (SPI1: clock PA5, data PA7, chip select PA6): master, transmit only, 8-bit
// frames, clock idle high and data on the second edge, MSB first, software chip select, kernel clock / 2.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "targets/board/gpio/gpio.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MavoHalSpiBus MavoHalSpiBus;

typedef struct {
    MavoHalSpiBus* bus;
    const GpioPin* chip_select;
} MavoHalSpiBusHandle;

extern const MavoHalSpiBusHandle mavo_hal_spi_bus_handle_display;

// Configures the bus and its pins, chip select released.
void mavo_hal_spi_config_init_early(void);
void mavo_hal_spi_config_init(void);

// Locks the bus (no time limit) and selects the device; release deselects and unlocks (holder only).
void mavo_hal_spi_acquire(const MavoHalSpiBusHandle* handle);
void mavo_hal_spi_release(const MavoHalSpiBusHandle* handle);
// Sends size bytes and waits for the end of the transfer; false on a time-out (ms).
bool mavo_hal_spi_bus_tx(const MavoHalSpiBusHandle* handle, const uint8_t* buffer, size_t size,
                         uint32_t timeout);

#ifdef __cplusplus
}
#endif

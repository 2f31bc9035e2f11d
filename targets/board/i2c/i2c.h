#pragma once
// I2C bus 1 (the charger's bus): shared through acquire/release, transfers by the holder only. Addresses are
// 8-bit (the 7-bit address shifted left); every transfer has a time limit in ms and answers false on a NACK,
// a bus error, a lost arbitration or a time-out.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MavoHalI2cBus MavoHalI2cBus;

typedef struct {
    MavoHalI2cBus* bus;
} MavoHalI2cBusHandle;

extern const MavoHalI2cBusHandle mavo_hal_i2c_handle_1;

typedef enum {
    MavoHalI2cBeginStart,   // the bus is free: a start condition
    MavoHalI2cBeginRestart, // after a transfer that ended with MavoHalI2cEndAwaitRestart
} MavoHalI2cBegin;

typedef enum {
    MavoHalI2cEndStop,         // a stop condition frees the bus
    MavoHalI2cEndAwaitRestart, // the bus stays held for a repeated start
} MavoHalI2cEnd;

#define MAVO_HAL_I2C_TIMING 0x10F02A89u

void mavo_hal_i2c_init_early(void);
void mavo_hal_i2c_deinit_early(void);
void mavo_hal_i2c_init(void);

// Locks the bus (no time limit), clocks the controller and configures its pins and timing.
void mavo_hal_i2c_acquire(const MavoHalI2cBusHandle* handle);
// Only by the holder: pins back to analog, clock off, unlock.
void mavo_hal_i2c_release(const MavoHalI2cBusHandle* handle);

bool mavo_hal_i2c_tx(const MavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                     uint32_t timeout);
bool mavo_hal_i2c_tx_ext(const MavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                         MavoHalI2cBegin begin, MavoHalI2cEnd end, uint32_t timeout);
bool mavo_hal_i2c_rx(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size,
                     uint32_t timeout);
bool mavo_hal_i2c_rx_ext(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size,
                         MavoHalI2cBegin begin, MavoHalI2cEnd end, uint32_t timeout);
// Write, then read, each with its own start and stop.
bool mavo_hal_i2c_trx(const MavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data,
                      size_t tx_size, uint8_t* rx_data, size_t rx_size, uint32_t timeout);
bool mavo_hal_i2c_read_reg_8(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                             uint32_t timeout);
// The register number, then a repeated start and length bytes read.
bool mavo_hal_i2c_read_mem(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                           size_t length, uint32_t timeout);
bool mavo_hal_i2c_write_reg_8(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t data,
                              uint32_t timeout);
// Register, high byte, low byte.
bool mavo_hal_i2c_write_reg_16(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint16_t data,
                               uint32_t timeout);

#ifdef __cplusplus
}
#endif

#pragma once
// Serial ports: one USART/UART configured and driven at register level. Transmission is polled byte by byte,
// or fed from the port's interrupt while the caller goes on; reception is interrupt driven, one callback per
// interrupt. Ports are handed out by the serial control
// service (serial_control.h); these calls are not locked, one user at a time holds a port.
//
// Misuse (a NULL or uninitialised handle, values outside the enumerations, unsupported rates) is fatal.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MavoHalSerialIdUsart1 = 0,
    MavoHalSerialIdUsart2 = 1,
    MavoHalSerialIdUsart3 = 2,
    MavoHalSerialIdUart4 = 3,
    MavoHalSerialIdUart5 = 4,
    MavoHalSerialIdUsart6 = 5,
    MavoHalSerialIdMax = 6, // also: no port
} MavoHalSerialId;

typedef struct {
    MavoHalSerialId id;
    bool in_use;
} MavoHalSerialHandle;

typedef enum {
    MavoHalSerialDirectionNone = 0,
    MavoHalSerialDirectionTx = 1,
    MavoHalSerialDirectionRx = 2,
    MavoHalSerialDirectionTxRx = 3,
} MavoHalSerialDirection;

typedef enum {
    MavoHalSerialConfigDataBits7 = 0,
    MavoHalSerialConfigDataBits8 = 1,
    MavoHalSerialConfigDataBits9 = 2,
} MavoHalSerialConfigDataBits;

typedef enum {
    MavoHalSerialConfigParityNone = 0,
    MavoHalSerialConfigParityEven = 1,
    MavoHalSerialConfigParityOdd = 2,
} MavoHalSerialConfigParity;

typedef enum {
    MavoHalSerialConfigStopBits_0_5 = 0,
    MavoHalSerialConfigStopBits_1 = 1,
    MavoHalSerialConfigStopBits_1_5 = 2,
    MavoHalSerialConfigStopBits_2 = 3,
} MavoHalSerialConfigStopBits;

typedef enum {
    MavoHalSerialHwFlowControlNone = 0,
    MavoHalSerialHwFlowControlRts = 1,
    MavoHalSerialHwFlowControlCts = 2,
    MavoHalSerialHwFlowControlRtsCts = 3,
} MavoHalSerialHwFlowControl;

// Bits passed to the receive callback. Idle is never reported by this layer.
typedef enum {
    MavoHalSerialRxEventData = 1,
    MavoHalSerialRxEventIdle = 2,
    MavoHalSerialRxEventFrameError = 4,
    MavoHalSerialRxEventNoiseError = 8,
    MavoHalSerialRxEventParityError = 16,
    MavoHalSerialRxEventOverrunError = 32,
} MavoHalSerialRxEvent;

// The hardware's automatic baud detection modes (the ABRMOD values).
typedef enum {
    MavoHalSerialAutoBaudRateModeStartBit = 0,
    MavoHalSerialAutoBaudRateModeFallingEdge = 1,
    MavoHalSerialAutoBaudRateMode0x7FFrame = 2,
    MavoHalSerialAutoBaudRateMode0x55Frame = 3,
} MavoHalSerialAutoBaudRateMode;

// Runs in the port's interrupt; it reads the bytes itself with rx_available/rx.
typedef void (*MavoHalSerialRxCallback)(MavoHalSerialHandle* handle, MavoHalSerialRxEvent event,
                                        void* context);

void mavo_hal_serial_init(MavoHalSerialHandle* handle, uint32_t baud_rate);
void mavo_hal_serial_deinit(MavoHalSerialHandle* handle);

void mavo_hal_serial_set_transfer_direction(MavoHalSerialHandle* handle, MavoHalSerialDirection direction);
void mavo_hal_serial_set_config(MavoHalSerialHandle* handle, MavoHalSerialConfigDataBits data_bits,
                                MavoHalSerialConfigParity parity, MavoHalSerialConfigStopBits stop_bits);
// Only ports with both RTS and CTS pins (USART1); elsewhere it does nothing.
void mavo_hal_serial_set_hw_flow_control(MavoHalSerialHandle* handle, MavoHalSerialHwFlowControl mode);

bool mavo_hal_serial_is_baud_rate_supported(MavoHalSerialHandle* handle, uint32_t baud_rate);
void mavo_hal_serial_set_baud_rate(MavoHalSerialHandle* handle, uint32_t baud_rate);
// The rate the divider actually produces.
uint32_t mavo_hal_serial_get_baud_rate(MavoHalSerialHandle* handle);
// Runs the hardware detection and waits up to timeout_ms; false only when the hardware reports an error.
bool mavo_hal_serial_set_auto_baud_rate(MavoHalSerialHandle* handle, MavoHalSerialAutoBaudRateMode mode,
                                        uint32_t timeout_ms);

// Polled; MavoWaitForever waits without limit. Returns the number of bytes handed to the transmitter.
size_t mavo_hal_serial_tx(MavoHalSerialHandle* handle, const uint8_t* buffer, size_t size,
                          uint32_t timeout_ms);
// Hands buffer to the port's interrupt, which feeds the transmitter while the caller goes on; buffer must
// stay as it is until mavo_hal_serial_tx_wait returns. Only while receiving asynchronously (the interrupt is
// the receiver's). A transmission still under way is waited for first, as every other call that needs the
// transmitter does.
void mavo_hal_serial_tx_start(MavoHalSerialHandle* handle, const uint8_t* buffer, size_t size);
// Waits until every byte given to mavo_hal_serial_tx_start is in the transmitter.
void mavo_hal_serial_tx_wait(MavoHalSerialHandle* handle);
bool mavo_hal_serial_rx_available(MavoHalSerialHandle* handle);
uint8_t mavo_hal_serial_rx(MavoHalSerialHandle* handle);

// NULL callback removes it.
void mavo_hal_serial_set_rx_callback(MavoHalSerialHandle* handle, MavoHalSerialRxCallback callback,
                                     void* context);
void mavo_hal_serial_async_rx_start(MavoHalSerialHandle* handle, bool report_errors);
void mavo_hal_serial_async_rx_stop(MavoHalSerialHandle* handle);

// Flushes one or both directions and waits until they are empty.
void mavo_hal_serial_clear(MavoHalSerialHandle* handle, MavoHalSerialDirection direction);
void mavo_hal_serial_suspend(MavoHalSerialHandle* handle);
void mavo_hal_serial_resume(MavoHalSerialHandle* handle);
bool mavo_hal_serial_is_enabled(MavoHalSerialHandle* handle);

#ifdef __cplusplus
}
#endif

#pragma once
// The serial control service: hands serial ports out one user at a time and owns the log port. Every call
// is a message to the service thread "SerialControlDriver", answered before the call returns.

#include <stdint.h>

#include "targets/board/serial/serial.h"

#ifdef __cplusplus
extern "C" {
#endif

// Once, from the board's start-up; starts the service and puts the log on USART6 at 230400 baud.
void mavo_hal_serial_control_init(void);
// Ends the service thread after the messages already queued (start-up never does this).
void mavo_hal_serial_control_deinit(void);

// The port's handle marked in use, or NULL when someone holds it. Taking the log port stops log output
// until it is released. The port is not initialised by this call.
MavoHalSerialHandle* mavo_hal_serial_control_acquire(MavoHalSerialId id);
// Deinitialises the port and frees the handle; the log returns to its port.
void mavo_hal_serial_control_release(MavoHalSerialHandle* handle);
bool mavo_hal_serial_control_is_in_use(MavoHalSerialId id);
// MavoHalSerialIdMax turns log output off; rates 9600 to 4000000. Nothing happens before init.
void mavo_hal_serial_control_set_logging_config(MavoHalSerialId id, uint32_t baud_rate);

#ifdef __cplusplus
}
#endif

#pragma once
// The port table: which USART, pins and alternate function, interrupt source and clock bits each port uses.

#include <stdint.h>

#include "targets/board/bus/bus.h"
#include "targets/board/gpio/gpio.h"
#include "targets/board/interrupt/interrupt.h"
#include "targets/board/serial/serial.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t periph;
    GpioAltFn alt_fn;
    GpioPin tx, rx, rts, cts; // port 0: the port has no such pin
    MavoHalInterruptId interrupt_id;
    MavoHalBus clock;
} MavoHalSerialResources;

extern const MavoHalSerialResources mavo_hal_serial_resources[MavoHalSerialIdMax];

#ifdef __cplusplus
}
#endif

#pragma once
// What the port driver's units share: the port objects, register helpers, pins and clocks, the interrupt
// entry and the cycle-counter timer of every polling wait.

#include <stdbool.h>
#include <stdint.h>

#include "platform/stm32u5/core/bus.h"
#include "targets/board/serial/serial.h"
#include "targets/board/serial/serial_resources.h"

// One initialised port; it exists from mavo_hal_serial_init to mavo_hal_serial_deinit.
typedef struct {
    MavoHalSerialHandle* handle;
    uint32_t periph_ptr; // the USART's registers
    MavoHalSerialRxCallback rx_callback;
    void* rx_callback_context;
    bool rx_async;          // the port's interrupt is installed
    const uint8_t* tx_next; // what the interrupt still has to send
    volatile size_t tx_left;
} MavoHalSerial;

extern MavoHalSerial* serial_ports[MavoHalSerialIdMax];

// The port behind a handle; a NULL handle or one whose port is not initialised is fatal.
MavoHalSerial* serial_port_get(MavoHalSerialHandle* handle);

inline uint32_t serial_reg_read(const MavoHalSerial* port, uint32_t offset) {
    return bus_read32(port->periph_ptr + offset);
}
inline void serial_reg_write(const MavoHalSerial* port, uint32_t offset, uint32_t value) {
    bus_write32(port->periph_ptr + offset, value);
}
// Read-modify-write that the port's interrupt cannot split.
void serial_reg_modify(const MavoHalSerial* port, uint32_t offset, uint32_t clear, uint32_t set);
// Spins until (register & mask) == value.
void serial_reg_wait(const MavoHalSerial* port, uint32_t offset, uint32_t mask, uint32_t value);

// The interrupt's share of transmission: as many bytes as the FIFO takes; the interrupt source goes off with
// the last.
void serial_tx_feed(MavoHalSerial* port);

// Spins until the last byte handed to the transmitter has left the wire.
void serial_port_drain(MavoHalSerialHandle* handle);

// Pins of the port for a transfer direction and a flow-control mode (ports without the pins skip them).
void serial_pins_set_direction(MavoHalSerialId id, MavoHalSerialDirection direction);
void serial_pins_set_flow_control(MavoHalSerialId id, MavoHalSerialHwFlowControl mode);
// Bus clock on with the system clock as kernel clock; off.

// The port's interrupt handler, installed with the board's interrupt layer.
void serial_irq_install(MavoHalSerial* port);
void serial_irq_remove(MavoHalSerial* port);

// A time limit in microseconds on the cycle counter; counts across wraps as long as it is polled.
typedef struct {
    uint32_t last;
    uint64_t elapsed;
    uint64_t limit;
} SerialTimer;

void serial_timer_start(SerialTimer* timer, uint64_t microseconds);
bool serial_timer_is_expired(SerialTimer* timer);

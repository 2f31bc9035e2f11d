// The port driver: life cycle, frame format, direction, flow control, transmission and polled reception.
#include "targets/board/serial/serial.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/common/status.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/regs/usart.h"
#include "targets/board/bus/bus.h"
#include "targets/board/serial/serial_internal.h"

// One entry for each port, and NULL means not initialized. Init allocates the entry and deinit
// frees it.
MavoHalSerial* serial_ports[MavoHalSerialIdMax];

namespace {

namespace u = regs::usart;

// Indexes the table directly, so serial_check_handle() must have passed first.
bool serial_is_initialized(MavoHalSerialHandle* handle) {
    return serial_ports[handle->id] != NULL;
}

void serial_check_handle(MavoHalSerialHandle* handle) {
    if (!handle) {
        mavo_crash("Serial: handle is NULL");
    }
    if (handle->id >= MavoHalSerialIdMax) {
        mavo_crash("Invalid serial id");
    }
}

// Runs change with the port disabled, and re-enables it if it was running.
template <typename Change> void serial_while_suspended(MavoHalSerialHandle* handle, Change change) {
    // During init the port is still off, so the change runs at once and the port is not enabled
    // early. A running port first finishes loading its queued bytes, as suspend waits for them.
    bool running = mavo_hal_serial_is_enabled(handle);
    if (running) {
        mavo_hal_serial_suspend(handle);
    }
    change();
    if (running) {
        mavo_hal_serial_resume(handle);
    }
}

// Clears CR1 in two writes: the bits the block takes only while disabled keep their value in a write that
// finds the port enabled, even the write that disables it.
void serial_disable_all(MavoHalSerial* port) {
    serial_reg_modify(port, u::kCr1, u::kCr1Ue, 0);
    serial_reg_write(port, u::kCr1, 0);
}

} // namespace

// The gate for the public calls that need a live port: a bad or uninitialized handle crashes here,
// so callers can use the result without a test.
MavoHalSerial* serial_port_get(MavoHalSerialHandle* handle) {
    serial_check_handle(handle);
    if (!serial_is_initialized(handle)) {
        mavo_crash("Serial: handle is not initialized");
    }
    return serial_ports[handle->id];
}

void mavo_hal_serial_init(MavoHalSerialHandle* handle, uint32_t baud_rate) {
    serial_check_handle(handle);
    // A second init without a deinit would lose the first port's allocation, so it is stopped
    // here.
    mavo_check(!serial_is_initialized(handle));
    MavoHalSerial* port = (MavoHalSerial*)malloc(sizeof(MavoHalSerial));
    port->handle = handle;
    port->periph_ptr = mavo_hal_serial_resources[handle->id].periph;
    port->rx_callback = NULL;
    port->rx_callback_context = NULL;
    port->rx_async = false;
    port->tx_next = NULL;
    port->tx_left = 0;
    // Published before the configuration, because the setters called below find the port through
    // this table.
    serial_ports[handle->id] = port;

    // The block's registers take no writes without its clock, so this precedes the first register
    // access.
    mavo_hal_bus_enable(mavo_hal_serial_resources[handle->id].clock);
    // From a clean slate: an earlier user may have left detection or flow control on.
    serial_disable_all(port);
    serial_reg_write(port, u::kCr2, 0);
    serial_reg_write(port, u::kCr3, 0);
    mavo_hal_serial_set_transfer_direction(handle, MavoHalSerialDirectionTxRx);
    mavo_hal_serial_set_config(handle, MavoHalSerialConfigDataBits8, MavoHalSerialConfigParityNone,
                               MavoHalSerialConfigStopBits_1);
    mavo_hal_serial_set_baud_rate(handle, baud_rate);
    mavo_hal_serial_set_hw_flow_control(handle, MavoHalSerialHwFlowControlNone);
    // FIFO thresholds stay at their lowest setting (an eighth), as CR3 was cleared above.
    serial_reg_modify(port, u::kCr1, 0, u::kCr1Fifoen);
    // Comes after the frame format, baud rate and FIFO mode, which are settled while the port is
    // disabled.
    mavo_hal_serial_resume(handle);
    // Drops what the receiver may have picked up while the pins and the format were changing.
    mavo_hal_serial_clear(handle, MavoHalSerialDirectionTxRx);
}

// Does nothing for a port that is not initialized, unlike the other calls. The table entry must
// outlive the direction change, which looks the port up, and the clock goes off after the last
// register access.
void mavo_hal_serial_deinit(MavoHalSerialHandle* handle) {
    serial_check_handle(handle);
    if (!serial_is_initialized(handle)) {
        return;
    }
    MavoHalSerial* port = serial_ports[handle->id];
    mavo_hal_serial_tx_wait(handle);
    serial_disable_all(port);
    mavo_hal_serial_set_transfer_direction(handle, MavoHalSerialDirectionNone);
    mavo_hal_bus_disable(mavo_hal_serial_resources[handle->id].clock);
    serial_ports[handle->id] = NULL;
    free(port);
}

// The direction is a set of two bits, so a single range check covers none, transmit, receive and
// both. The pins and the enable bits are updated together to keep them in agreement.
void mavo_hal_serial_set_transfer_direction(MavoHalSerialHandle* handle, MavoHalSerialDirection direction) {
    MavoHalSerial* port = serial_port_get(handle);
    if ((uint32_t)direction > MavoHalSerialDirectionTxRx) {
        mavo_crash("Serial: Invalid transfer direction");
    }
    serial_pins_set_direction(handle->id, direction);
    uint32_t enable = ((direction & MavoHalSerialDirectionTx) ? u::kCr1Te : 0) |
                      ((direction & MavoHalSerialDirectionRx) ? u::kCr1Re : 0);
    serial_reg_modify(port, u::kCr1, u::kCr1Te | u::kCr1Re, enable);
}

void mavo_hal_serial_set_config(MavoHalSerialHandle* handle, MavoHalSerialConfigDataBits data_bits,
                                MavoHalSerialConfigParity parity, MavoHalSerialConfigStopBits stop_bits) {
    MavoHalSerial* port = serial_port_get(handle);
    // The three tables are indexed by the enumeration values, so their order must match. Entry 0
    // of this one selects the 7-bit word, entry 1 the 8-bit word and entry 2 the 9-bit word.
    static const uint32_t word_length[] = {u::kCr1M1, 0, u::kCr1M0};
    // Either parity also enables the parity error interrupt, and the Ps bit makes it odd.
    static const uint32_t parity_bits[] = {0, u::kCr1Pce | u::kCr1Peie, u::kCr1Pce | u::kCr1Ps | u::kCr1Peie};
    // The hardware codes are not in order of length: one stop bit is index 1 but code 0, and two
    // stop bits are index 3 but code 2.
    static const uint32_t stop_field[] = {1, 0, 3, 2}; // CR2 STOP: 0.5, 1, 1.5, 2
    // These checks also keep the table lookups below within bounds.
    mavo_check((uint32_t)data_bits <= MavoHalSerialConfigDataBits9);
    mavo_check((uint32_t)parity <= MavoHalSerialConfigParityOdd);
    mavo_check((uint32_t)stop_bits <= MavoHalSerialConfigStopBits_2);
    // The block accepts changes to the word length, parity and stop bits only while it is
    // disabled.
    serial_while_suspended(handle, [&] {
        serial_reg_modify(port, u::kCr1, u::kCr1M1 | u::kCr1M0 | u::kCr1Pce | u::kCr1Ps | u::kCr1Peie,
                          word_length[data_bits] | parity_bits[parity]);
        serial_reg_modify(port, u::kCr2, u::kCr2Stop, stop_field[stop_bits] << u::kCr2StopShift);
    });
}

void mavo_hal_serial_set_hw_flow_control(MavoHalSerialHandle* handle, MavoHalSerialHwFlowControl mode) {
    MavoHalSerial* port = serial_port_get(handle);
    mavo_check((uint32_t)mode <= MavoHalSerialHwFlowControlRtsCts);
    const MavoHalSerialResources* res = &mavo_hal_serial_resources[handle->id];
    // A port lacking either pin ignores the request silently, whatever the mode.
    if (!res->rts.port || !res->cts.port) {
        return;
    }
    serial_while_suspended(handle, [&] {
        serial_pins_set_flow_control(handle->id, mode);
        uint32_t enable = ((mode & MavoHalSerialHwFlowControlRts) ? u::kCr3Rtse : 0) |
                          ((mode & MavoHalSerialHwFlowControlCts) ? u::kCr3Ctse : 0);
        serial_reg_modify(port, u::kCr3, u::kCr3Rtse | u::kCr3Ctse, enable);
    });
}

// Sends by polling and returns how many bytes went into the FIFO, which is less than size after a
// timeout. The last bytes may still be on their way out when it returns; serial_port_drain() waits
// for the line itself.
size_t mavo_hal_serial_tx(MavoHalSerialHandle* handle, const uint8_t* buffer, size_t size,
                          uint32_t timeout_ms) {
    MavoHalSerial* port = serial_port_get(handle);
    mavo_check(buffer);
    mavo_check(size > 0);
    // An interrupt-driven transmission must finish loading first, or the bytes of both would mix.
    // This wait comes before the timer starts and is not counted in the timeout.
    mavo_hal_serial_tx_wait(handle);
    bool limited = timeout_ms != MavoWaitForever;
    SerialTimer timer;
    // Widened before the multiplication: 5000000 ms is 5000000000 us, more than 32 bits can hold.
    // With no limit the timer is started but not consulted.
    serial_timer_start(&timer, (uint64_t)timeout_ms * 1000u);
    for (size_t sent = 0; sent < size; sent++) {
        while (!(serial_reg_read(port, u::kIsr) & u::kIsrTxfnf) &&
               !(limited && serial_timer_is_expired(&timer))) {
        }
        // The loop above ends on room in the FIFO or on expiry, so the timer is asked again. Once
        // it has expired no further byte is written, even if there is room.
        if (limited && serial_timer_is_expired(&timer)) {
            return sent;
        }
        serial_reg_write(port, u::kTdr, buffer[sent]);
    }
    return size;
}

// Hands the buffer to the interrupt and returns. Only the pointer is kept, so the buffer must stay
// valid until mavo_hal_serial_tx_wait() returns.
void mavo_hal_serial_tx_start(MavoHalSerialHandle* handle, const uint8_t* buffer, size_t size) {
    MavoHalSerial* port = serial_port_get(handle);
    mavo_check(buffer);
    mavo_check(size > 0);
    // The handler that feeds the transmitter is installed by mavo_hal_serial_async_rx_start(), so
    // without it nothing would send the bytes.
    mavo_check(port->rx_async);
    mavo_hal_serial_tx_wait(handle);
    // The pointer and the count must change together as the interrupt sees them, and both before
    // its source is enabled.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    port->tx_next = buffer;
    port->tx_left = size;
    serial_reg_modify(port, u::kCr1, 0, u::kCr1Txfnfie);
    __mavo_critical_exit(critical);
}

// Returns when the last byte has entered the FIFO, not when it has left the line. Without a
// pending transmission it returns at once.
void mavo_hal_serial_tx_wait(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    if (port->tx_left > 0) {
        // The interrupt turns its source off with the last byte; polling the register lets time pass.
        serial_reg_wait(port, u::kCr1, u::kCr1Txfnfie, 0);
    }
}

// Fills the FIFO until it is full or the buffer is used up. The source is turned off at the end
// because a FIFO with room would otherwise keep raising the interrupt; clearing it is also what
// releases mavo_hal_serial_tx_wait().
void serial_tx_feed(MavoHalSerial* port) {
    while (port->tx_left > 0 && (serial_reg_read(port, u::kIsr) & u::kIsrTxfnf)) {
        serial_reg_write(port, u::kTdr, *port->tx_next++);
        port->tx_left = port->tx_left - 1;
    }
    if (port->tx_left == 0) {
        serial_reg_modify(port, u::kCr1, u::kCr1Txfnfie, 0);
    }
}

void serial_port_drain(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    mavo_hal_serial_tx_wait(handle);
    // The transmission complete flag rises after the last stop bit, so this covers the FIFO and
    // the shift register as well.
    serial_reg_wait(port, u::kIsr, u::kIsrTc, u::kIsrTc);
}

bool mavo_hal_serial_rx_available(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    return serial_reg_read(port, u::kIsr) & u::kIsrRxfne;
}

// Takes one byte out of the FIFO without waiting, so call mavo_hal_serial_rx_available() first.
uint8_t mavo_hal_serial_rx(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    return (uint8_t)serial_reg_read(port, u::kRdr);
}

void mavo_hal_serial_set_rx_callback(MavoHalSerialHandle* handle, MavoHalSerialRxCallback callback,
                                     void* context) {
    MavoHalSerial* port = serial_port_get(handle);
    // Keeps the interrupt from running between the two writes and pairing the new callback with
    // the old context.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    port->rx_callback = callback;
    port->rx_callback_context = context;
    __mavo_critical_exit(critical);
}

// Installs the handler before enabling the source, so the first byte finds it in place. Without
// report_errors the error interrupt is left as it is, not turned off.
void mavo_hal_serial_async_rx_start(MavoHalSerialHandle* handle, bool report_errors) {
    MavoHalSerial* port = serial_port_get(handle);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    serial_irq_install(port);
    port->rx_async = true;
    serial_reg_modify(port, u::kCr1, 0, u::kCr1Rxfneie);
    if (report_errors) {
        serial_reg_modify(port, u::kCr3, 0, u::kCr3Eie);
    }
    __mavo_critical_exit(critical);
}

void mavo_hal_serial_async_rx_stop(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    // Must stay outside the critical section, since the interrupt has to run for the wait to end.
    // Once the handler is removed a pending transmission could not finish.
    mavo_hal_serial_tx_wait(handle); // its interrupt feeds the transmitter too
    __MavoCriticalInfo critical = __mavo_critical_enter();
    port->rx_async = false;
    serial_reg_modify(port, u::kCr1, u::kCr1Rxfneie, 0);
    serial_reg_modify(port, u::kCr3, u::kCr3Eie, 0);
    serial_irq_remove(port);
    __mavo_critical_exit(critical);
}

// Empties the chosen FIFOs and waits until the flags confirm it. For the transmitter, queued bytes
// are first loaded, and those still in the FIFO are then discarded, so use serial_port_drain()
// when they must reach the line.
void mavo_hal_serial_clear(MavoHalSerialHandle* handle, MavoHalSerialDirection direction) {
    MavoHalSerial* port = serial_port_get(handle);
    if (direction & MavoHalSerialDirectionTx) {
        mavo_hal_serial_tx_wait(handle);
        serial_reg_write(port, u::kRqr, u::kRqrTxfrq);
        serial_reg_wait(port, u::kIsr, u::kIsrTxfe, u::kIsrTxfe);
    }
    if (direction & MavoHalSerialDirectionRx) {
        serial_reg_write(port, u::kRqr, u::kRqrRxfrq);
        serial_reg_wait(port, u::kIsr, u::kIsrRxfne, 0);
    }
}

void mavo_hal_serial_suspend(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    mavo_hal_serial_tx_wait(handle);
    serial_reg_modify(port, u::kCr1, u::kCr1Ue, 0);
    // The acknowledge flags fall once the transmitter and receiver have really stopped; until then
    // the block is not ready to be reconfigured.
    serial_reg_wait(port, u::kIsr, u::kIsrTeack | u::kIsrReack, 0);
}

void mavo_hal_serial_resume(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    serial_reg_modify(port, u::kCr1, 0, u::kCr1Ue);
    uint32_t cr1 = serial_reg_read(port, u::kCr1);
    // Expects an acknowledgement just from the enabled halves: a port that only transmits sets
    // TEACK alone, and waiting for REACK as well would not end.
    uint32_t expected = ((cr1 & u::kCr1Te) ? u::kIsrTeack : 0) | ((cr1 & u::kCr1Re) ? u::kIsrReack : 0);
    serial_reg_wait(port, u::kIsr, u::kIsrTeack | u::kIsrReack, expected);
}

bool mavo_hal_serial_is_enabled(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    return serial_reg_read(port, u::kCr1) & u::kCr1Ue;
}

// The ports' interrupt: feeds an asynchronous transmission, and reports the received data and the error flags
// (cleared here) to the port's receive callback.
#include "lib/runtime/check/check.h"
#include "platform/stm32u5/regs/usart.h"
#include "targets/board/interrupt/interrupt.h"
#include "targets/board/serial/serial_internal.h"

namespace {

namespace u = regs::usart;

void serial_irq(void* context) {
    MavoHalSerial* port = (MavoHalSerial*)context;
    bool transmitting = port->tx_left > 0;
    if (transmitting) {
        serial_tx_feed(port);
    }
    uint32_t isr = serial_reg_read(port, u::kIsr);
    uint32_t events = (isr & u::kIsrRxfne) ? MavoHalSerialRxEventData : 0;
    struct {
        uint32_t flag, clear, event;
    } const errors[] = {
        {u::kIsrFe, u::kIcrFecf, MavoHalSerialRxEventFrameError},
        {u::kIsrNe, u::kIcrNecf, MavoHalSerialRxEventNoiseError},
        {u::kIsrPe, u::kIcrPecf, MavoHalSerialRxEventParityError},
        {u::kIsrOre, u::kIcrOrecf, MavoHalSerialRxEventOverrunError},
    };
    for (const auto& error : errors) {
        if (isr & error.flag) {
            serial_reg_write(port, u::kIcr, error.clear);
            events |= error.event;
        }
    }
    // An interrupt of the transmitter alone has nothing for the receiver.
    if (port->rx_callback && (events != 0 || !transmitting)) {
        port->rx_callback(port->handle, (MavoHalSerialRxEvent)events, port->rx_callback_context);
    }
}

} // namespace

void serial_irq_install(MavoHalSerial* port) {
    mavo_hal_interrupt_set_isr(mavo_hal_serial_resources[port->handle->id].interrupt_id, serial_irq, port);
}

void serial_irq_remove(MavoHalSerial* port) {
    mavo_hal_interrupt_set_isr(mavo_hal_serial_resources[port->handle->id].interrupt_id, NULL, NULL);
}

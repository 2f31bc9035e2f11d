// Register helpers, pins and the polling timer of the port driver.
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/gpio/gpio.h"
#include "targets/board/serial/serial_internal.h"

namespace {

// The port's interrupt handler changes the same registers.
void modify(uint32_t address, uint32_t clear, uint32_t set) {
    // Without the critical section, an interrupt between the read and the write could change the
    // register and have its change overwritten.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    regs::modify(address, clear, set);
    __mavo_critical_exit(critical);
}

void pin_analog(const GpioPin* pin) {
    // A zero port marks a pin the board does not have; the resource table fills such entries with
    // zeros.
    if (pin->port) {
        mavo_hal_gpio_init(pin, GpioModeAnalog, GpioPullNo, GpioSpeedLow);
    }
}

void pin_alternate(const GpioPin* pin, GpioAltFn alt_fn, GpioPull pull) {
    if (pin->port) {
        mavo_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, pull, GpioSpeedHigh, alt_fn);
    }
}

} // namespace

void serial_reg_modify(const MavoHalSerial* port, uint32_t offset, uint32_t clear, uint32_t set) {
    modify(port->periph_ptr + offset, clear, set);
}

// There is no time limit, so use it only for a state the hardware is sure to reach.
void serial_reg_wait(const MavoHalSerial* port, uint32_t offset, uint32_t mask, uint32_t value) {
    while ((serial_reg_read(port, offset) & mask) != value) {
    }
}

void serial_pins_set_direction(MavoHalSerialId id, MavoHalSerialDirection direction) {
    const MavoHalSerialResources* res = &mavo_hal_serial_resources[id];
    // The direction is a bit mask: TxRx (3) passes both tests, None (0) turns both pins analog.
    if (direction & MavoHalSerialDirectionTx) {
        pin_alternate(&res->tx, res->alt_fn, GpioPullNo);
    } else {
        pin_analog(&res->tx);
    }
    if (direction & MavoHalSerialDirectionRx) {
        // A serial line idles high, so the pull-up keeps an unconnected input from looking like a
        // start bit.
        pin_alternate(&res->rx, res->alt_fn, GpioPullUp);
    } else {
        pin_analog(&res->rx);
    }
}

void serial_pins_set_flow_control(MavoHalSerialId id, MavoHalSerialHwFlowControl mode) {
    const MavoHalSerialResources* res = &mavo_hal_serial_resources[id];
    if (mode & MavoHalSerialHwFlowControlRts) {
        pin_alternate(&res->rts, res->alt_fn, GpioPullNo);
    } else {
        pin_analog(&res->rts);
    }
    if (mode & MavoHalSerialHwFlowControlCts) {
        pin_alternate(&res->cts, res->alt_fn, GpioPullUp);
    } else {
        pin_analog(&res->cts);
    }
}

void serial_timer_start(SerialTimer* timer, uint64_t microseconds) {
    timer->last = mavo_hal_cpu_get_cycle_count();
    timer->elapsed = 0;
    timer->limit = microseconds * mavo_hal_cpu_get_cycles_per_us();
}

bool serial_timer_is_expired(SerialTimer* timer) {
    uint32_t now = mavo_hal_cpu_get_cycle_count();
    // The 32-bit subtraction stays right across one wrap: from 0xFFFFFFF0 to 0x10 it gives 32
    // cycles. Polls must therefore be less than 2^32 cycles apart, or whole wraps go uncounted.
    timer->elapsed += (uint32_t)(now - timer->last);
    timer->last = now;
    // A limit of 0 has expired at the first poll.
    return timer->elapsed >= timer->limit;
}

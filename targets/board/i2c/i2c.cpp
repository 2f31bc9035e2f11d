/*
 * Runs blocking, polled transfers on one I2C controller that threads share through a mutex. A
 * thread acquires the bus, which locks it, clocks the controller and sets it up afresh, then sends
 * or receives and releases it. The register helpers build on the tx and rx functions, which check
 * that the caller holds the mutex and hand over to one common transfer loop. That loop feeds the
 * controller in chunks under a single deadline and resets it after a failure, so the holder can go
 * on with another transfer.
 */
#include "targets/board/i2c/i2c.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/i2c.h"
#include "targets/board/bus/bus.h"
#include "targets/board/gpio/gpio.h"

#define TAG "MavoHalI2c"

namespace r = regs::i2c;

struct MavoHalI2cBus {
    uint32_t base;
    MavoHalBus clock;
    const GpioPin* scl;
    const GpioPin* sda;
    MavoMutex* mutex;
};

namespace {

// The controller's byte counter is 8 bits wide, so a longer transfer is split and the counter
// reloaded between chunks.
constexpr uint32_t kMaxChunk = 255;
constexpr uint32_t kErrors = r::kIsrNackf | r::kIsrBerr | r::kIsrArlo;

// The mutex stays NULL until mavo_hal_i2c_init_early allocates it, so no acquire may come before
// that.
MavoHalI2cBus bus_1 = {r::kI2c1Base, MavoHalBusI2c1, &gpio_i2c_scl, &gpio_i2c_sda, NULL};

// The deadline of one transfer, in ticks.
struct Deadline {
    uint32_t start;
    uint32_t timeout;
};

// Guards transfers and release: the calling thread must own the mutex, since the registers are
// used without further locking.
MavoHalI2cBus* holder_bus(const MavoHalI2cBusHandle* handle) {
    mavo_check(handle != NULL && handle->bus != NULL);
    mavo_check(mavo_mutex_get_owner(handle->bus->mutex) == mavo_thread_get_current_id());
    return handle->bus;
}

// Waits for one of the flags; false on an error flag or the deadline.
bool wait_for(const MavoHalI2cBus* bus, uint32_t flags, const Deadline& deadline) {
    for (;;) {
        uint32_t isr = bus_read32(bus->base + r::kIsr);
        // Errors are tested before the wanted flags: after a NACK the controller also sends a
        // stop, and the stop flag alone would pass for success.
        if (isr & kErrors) {
            return false;
        }
        if (isr & flags) {
            return true;
        }
        // Unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFFFE and now 3
        // give 5 elapsed ticks. The flags are read first, so a timeout of 0 still gets one look at
        // them.
        if (mavo_get_tick() - deadline.start >= deadline.timeout) {
            return false;
        }
    }
}

// After a failure: the controller lets go of the bus (a NACK ends with a stop of its own) and a software
// reset leaves it idle for the next transfer.
void recover(const MavoHalI2cBus* bus) {
    // Clearing the enable bit resets the state machine and flags but keeps the timing register, so
    // the bus needs no new acquire.
    regs::clear_bits(bus->base + r::kCr1, r::kCr1Pe);
    bus_write32(bus->base + r::kIcr, r::kIcrAll);
    regs::set_bits(bus->base + r::kCr1, r::kCr1Pe);
}

// Builds the length and ending bits for the next chunk. 600 bytes go as 255 with reload, 255 with
// reload (345 were left), then 90 without it; exactly 255 fit in one chunk. With neither reload
// nor autoend the controller holds the clock low after the last byte and waits for a new start.
uint32_t chunk_control(uint32_t remaining, bool last_ends_with_stop) {
    uint32_t chunk = remaining > kMaxChunk ? kMaxChunk : remaining;
    uint32_t cr2 = chunk << r::kCr2NbytesShift;
    if (remaining > kMaxChunk) {
        cr2 |= r::kCr2Reload;
    } else if (last_ends_with_stop) {
        cr2 |= r::kCr2Autoend;
    }
    return cr2;
}

bool transfer(MavoHalI2cBus* bus, uint8_t address, uint8_t* data, size_t size, bool read, MavoHalI2cEnd end,
              uint32_t timeout) {
    // One deadline covers the whole transfer, not each byte or chunk.
    Deadline deadline = {mavo_get_tick(), timeout};
    bool stop = end == MavoHalI2cEndStop;
    // Bit 0 of the address is dropped, as the direction comes from the read argument: 0x51 is used
    // as 0x50.
    uint32_t target = (address & 0xFEu) | (read ? r::kCr2RdWrn : 0);
    // Flags left from an earlier transfer would otherwise end the first wait at once.
    bus_write32(bus->base + r::kIcr, r::kIcrAll);
    bus_write32(bus->base + r::kCr2, target | chunk_control(size, stop) | r::kCr2Start);
    size_t remaining = size;
    size_t in_chunk = remaining > kMaxChunk ? kMaxChunk : remaining;
    bool ok = true;
    for (size_t i = 0; ok && i < size; i++) {
        // For 300 bytes this is reached at i = 255 with 45 remaining. The length written is
        // therefore not zero, and writing it clears the reload flag and lets the clock run again.
        if (in_chunk == 0) {
            // Reload: the next chunk goes on without a new start.
            ok = wait_for(bus, r::kIsrTcr, deadline);
            if (!ok) {
                break;
            }
            bus_write32(bus->base + r::kCr2, target | chunk_control(remaining, stop));
            in_chunk = remaining > kMaxChunk ? kMaxChunk : remaining;
        }
        if (read) {
            ok = wait_for(bus, r::kIsrRxne, deadline);
            if (ok) {
                data[i] = (uint8_t)bus_read32(bus->base + r::kRxdr);
            }
        } else {
            ok = wait_for(bus, r::kIsrTxis, deadline);
            if (ok) {
                bus_write32(bus->base + r::kTxdr, data[i]);
            }
        }
        remaining--;
        in_chunk--;
    }
    if (ok) {
        // Also the end of a transfer of no bytes, where only the address is acknowledged.
        ok = wait_for(bus, stop ? r::kIsrStopf : r::kIsrTc, deadline);
    }
    if (!ok) {
        recover(bus);
        return false;
    }
    // The clear bit has the same position as the flag. After an ending without a stop there is
    // nothing to clear.
    bus_write32(bus->base + r::kIcr, r::kIsrStopf);
    return true;
}

} // namespace

const MavoHalI2cBusHandle mavo_hal_i2c_handle_1 = {&bus_1};

// Must run once before the first acquire. Analog mode keeps the pins off the bus until then.
void mavo_hal_i2c_init_early(void) {
    bus_1.mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    mavo_hal_gpio_init_simple(bus_1.scl, GpioModeAnalog);
    mavo_hal_gpio_init_simple(bus_1.sda, GpioModeAnalog);
}

void mavo_hal_i2c_deinit_early(void) {
    mavo_hal_gpio_init_simple(bus_1.scl, GpioModeAnalog);
    mavo_hal_gpio_init_simple(bus_1.sda, GpioModeAnalog);
    // A release has already switched the clock off, so it is disabled here only if still on.
    if (mavo_hal_bus_is_enabled(bus_1.clock)) {
        mavo_hal_bus_disable(bus_1.clock);
    }
}

void mavo_hal_i2c_init(void) {
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}

void mavo_hal_i2c_acquire(const MavoHalI2cBusHandle* handle) {
    mavo_check(handle != NULL && handle->bus != NULL);
    MavoHalI2cBus* bus = handle->bus;
    // The lock comes first: what follows reprograms pins and registers that another holder may be
    // using.
    mavo_check(mavo_mutex_acquire(bus->mutex, MavoWaitForever) == MavoStatusOk);
    mavo_hal_bus_enable(bus->clock);
    // Open drain without an internal pull: the lines rise only through resistors outside the chip.
    mavo_hal_gpio_init_ex(bus->scl, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedVeryHigh,
                          GpioAltFn4I2c1);
    mavo_hal_gpio_init_ex(bus->sda, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedVeryHigh,
                          GpioAltFn4I2c1);
    // The timing register may be written only while the controller is disabled, so the enable bit
    // comes last.
    bus_write32(bus->base + r::kCr1, 0);
    bus_write32(bus->base + r::kTimingr, MAVO_HAL_I2C_TIMING);
    bus_write32(bus->base + r::kCr1, r::kCr1Pe);
}

// Undoes acquire in reverse. The register write needs the clock still running, and the unlock
// comes last so that the next holder doesn't find its set-up being taken down.
void mavo_hal_i2c_release(const MavoHalI2cBusHandle* handle) {
    MavoHalI2cBus* bus = holder_bus(handle);
    bus_write32(bus->base + r::kCr1, 0);
    mavo_hal_gpio_init_simple(bus->scl, GpioModeAnalog);
    mavo_hal_gpio_init_simple(bus->sda, GpioModeAnalog);
    mavo_hal_bus_disable(bus->clock);
    mavo_check(mavo_mutex_release(bus->mutex) == MavoStatusOk);
}

bool mavo_hal_i2c_tx_ext(const MavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                         MavoHalI2cBegin begin, MavoHalI2cEnd end, uint32_t timeout) {
    MavoHalI2cBus* bus = holder_bus(handle);
    mavo_check(data != NULL || size == 0);
    // The cast is sound because transfer doesn't write to data when read is false. With size 0,
    // NULL is allowed and the result tells whether a device acknowledged the address.
    return transfer(bus, address, const_cast<uint8_t*>(data), size, false, end, timeout);
}

// After a failure the buffer may already hold the bytes that arrived before it.
bool mavo_hal_i2c_rx_ext(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size,
                         MavoHalI2cBegin begin, MavoHalI2cEnd end, uint32_t timeout) {
    MavoHalI2cBus* bus = holder_bus(handle);
    mavo_check(data != NULL || size == 0);
    return transfer(bus, address, data, size, true, end, timeout);
}

bool mavo_hal_i2c_tx(const MavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                     uint32_t timeout) {
    return mavo_hal_i2c_tx_ext(handle, address, data, size, MavoHalI2cBeginStart, MavoHalI2cEndStop, timeout);
}

bool mavo_hal_i2c_rx(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t* data, size_t size,
                     uint32_t timeout) {
    return mavo_hal_i2c_rx_ext(handle, address, data, size, MavoHalI2cBeginStart, MavoHalI2cEndStop, timeout);
}

// A failed write skips the read. Each half gets the full timeout, so the call can take up to twice
// that long.
bool mavo_hal_i2c_trx(const MavoHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data,
                      size_t tx_size, uint8_t* rx_data, size_t rx_size, uint32_t timeout) {
    return mavo_hal_i2c_tx(handle, address, tx_data, tx_size, timeout) &&
           mavo_hal_i2c_rx(handle, address, rx_data, rx_size, timeout);
}

// The first half ends without a stop, so the start of the second becomes a repeated start and the
// bus isn't freed between them. If the register byte fails, the read is skipped and the bus has
// already been reset. The timeout applies to each half.
bool mavo_hal_i2c_read_mem(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                           size_t length, uint32_t timeout) {
    return mavo_hal_i2c_tx_ext(handle, address, &reg, 1, MavoHalI2cBeginStart, MavoHalI2cEndAwaitRestart,
                               timeout) &&
           mavo_hal_i2c_rx_ext(handle, address, data, length, MavoHalI2cBeginRestart, MavoHalI2cEndStop,
                               timeout);
}

bool mavo_hal_i2c_read_reg_8(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                             uint32_t timeout) {
    return mavo_hal_i2c_read_mem(handle, address, reg, data, 1, timeout);
}

bool mavo_hal_i2c_write_reg_8(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t data,
                              uint32_t timeout) {
    // Register and value go in one write, as a stop between them would split them into two
    // transactions.
    const uint8_t bytes[2] = {reg, data};
    return mavo_hal_i2c_tx(handle, address, bytes, sizeof bytes, timeout);
}

bool mavo_hal_i2c_write_reg_16(const MavoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint16_t data,
                               uint32_t timeout) {
    // Writing 0x1234 to register 0x05 sends 05 12 34, whatever the byte order of the core.
    const uint8_t bytes[3] = {reg, (uint8_t)(data >> 8), (uint8_t)data};
    return mavo_hal_i2c_tx(handle, address, bytes, sizeof bytes, timeout);
}

/*
 * Sends bytes to the display over SPI1, polling the status register rather than using interrupts
 * or DMA. A handle pairs the shared bus with one chip select: acquiring takes the mutex and pulls
 * the select low, transmitting splits the buffer into hardware-sized chunks, and releasing raises
 * the select and unlocks. Transmit and release check that the calling thread owns the mutex, so
 * acquire has to come first on the same thread. The early init must run before any of this, since
 * it allocates the mutex.
 */
#include "targets/board/spi/spi.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/spi.h"
#include "targets/board/bus/bus.h"
#include "targets/board/gpio/gpio.h"

#define TAG "MavoHalSpi"

namespace r = regs::spi;

struct MavoHalSpiBus {
    uint32_t base;
    MavoHalBus clock;
    const GpioPin* sck;
    const GpioPin* mosi;
    MavoMutex* mutex;
};

namespace {

// The mutex stays NULL until mavo_hal_spi_config_init_early fills it in.
MavoHalSpiBus bus_1 = {r::kSpi1Base, MavoHalBusSpi1, &gpio_spi_sck, &gpio_spi_mosi, NULL};

MavoHalSpiBus* holder_bus(const MavoHalSpiBusHandle* handle) {
    mavo_check(handle != NULL && handle->bus != NULL);
    mavo_check(mavo_mutex_get_owner(handle->bus->mutex) == mavo_thread_get_current_id());
    return handle->bus;
}

// The flag is tested before the clock, so a flag already set succeeds even with a timeout of 0.
// The unsigned difference survives a tick wrap: start 0xFFFFFFF0 and now 0x10 give 32.
bool wait_status(const MavoHalSpiBus* bus, uint32_t flag, uint32_t start, uint32_t timeout) {
    while (!(bus_read32(bus->base + r::kSr) & flag)) {
        if (mavo_get_tick() - start >= timeout) {
            return false;
        }
    }
    return true;
}

bool send_chunk(const MavoHalSpiBus* bus, const uint8_t* data, uint32_t size, uint32_t start,
                uint32_t timeout) {
    // The transfer size is set while the peripheral is disabled; enabling and CSTART follow as
    // separate steps. SSI stays set in every write because a master with software select reads a
    // low internal select as a mode fault.
    bus_write32(bus->base + r::kCr1, r::kCr1Ssi);
    bus_write32(bus->base + r::kCr2, size);
    bus_write32(bus->base + r::kCr1, r::kCr1Ssi | r::kCr1Spe);
    bus_write32(bus->base + r::kCr1, r::kCr1Ssi | r::kCr1Spe | r::kCr1Cstart);
    bool ok = true;
    for (uint32_t i = 0; ok && i < size; i++) {
        ok = wait_status(bus, r::kSrTxp, start, timeout);
        if (ok) {
            // The access must be byte-wide: a wider write would queue several 8-bit frames at
            // once.
            bus_write8(bus->base + r::kTxdr, data[i]);
        }
    }
    // TXP only tells of room in the FIFO. Waiting for EOT keeps the caller from raising chip
    // select while bits are still shifting out.
    ok = ok && wait_status(bus, r::kSrEot, start, timeout);
    bus_write32(bus->base + r::kIfcr, r::kIfcrAll);
    bus_write32(bus->base + r::kCr1,
                r::kCr1Ssi); // disabling also drops what a timed-out transfer left in the FIFO
    return ok;
}

} // namespace

const MavoHalSpiBusHandle mavo_hal_spi_bus_handle_display = {&bus_1, &gpio_display_cs};

void mavo_hal_spi_config_init_early(void) {
    bus_1.mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    // The level is set before the pin becomes an output, so the display is not selected for a
    // moment.
    mavo_hal_gpio_write(&gpio_display_cs, true);
    mavo_hal_gpio_init_simple(&gpio_display_cs, GpioModeOutputPushPull);
    mavo_hal_gpio_init_ex(bus_1.sck, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn5Spi);
    mavo_hal_gpio_init_ex(bus_1.mosi, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn5Spi);
    mavo_hal_bus_enable(bus_1.clock);
    bus_write32(bus_1.base + r::kCr1, r::kCr1Ssi);
    bus_write32(bus_1.base + r::kCfg1, r::kCfg1Dsize8); // MBR 0: kernel clock / 2
    bus_write32(bus_1.base + r::kCfg2,
                r::kCfg2Master | r::kCfg2Ssm | r::kCfg2CommTransmit | r::kCfg2Cpol | r::kCfg2Cpha);
}

void mavo_hal_spi_config_init(void) {
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}

void mavo_hal_spi_acquire(const MavoHalSpiBusHandle* handle) {
    mavo_check(handle != NULL && handle->bus != NULL);
    mavo_check(mavo_mutex_acquire(handle->bus->mutex, MavoWaitForever) == MavoStatusOk);
    mavo_hal_gpio_write(handle->chip_select, false);
}

void mavo_hal_spi_release(const MavoHalSpiBusHandle* handle) {
    MavoHalSpiBus* bus = holder_bus(handle);
    // Deselect while still holding the mutex; after unlocking, this write could end the next
    // holder's transfer.
    mavo_hal_gpio_write(handle->chip_select, true);
    mavo_check(mavo_mutex_release(bus->mutex) == MavoStatusOk);
}

bool mavo_hal_spi_bus_tx(const MavoHalSpiBusHandle* handle, const uint8_t* buffer, size_t size,
                         uint32_t timeout) {
    MavoHalSpiBus* bus = holder_bus(handle);
    mavo_check(buffer != NULL || size == 0);
    // One start time serves all chunks, so timeout limits the whole call, not each chunk. A size
    // of 0 returns true without touching the bus.
    uint32_t start = mavo_get_tick();
    while (size > 0) {
        uint32_t chunk = size > r::kCr2TsizeMax ? r::kCr2TsizeMax : (uint32_t)size;
        if (!send_chunk(bus, buffer, chunk, start, timeout)) {
            return false;
        }
        buffer += chunk;
        size -= chunk;
    }
    return true;
}

/*
 * Encodes frames into one buffer and sends them to the LED chain by DMA. Register writes and the
 * first empty frame go out at once by polling; later frames are only armed, and the row scan's
 * interrupt starts them through front_display_driver_send_buf_start. The completion interrupt
 * counts transfers through start-up, then reports to the callback. spi_buf serves both kinds of
 * transfer, so nothing may be encoded while the DMA still reads it. Init must come first, and the
 * row timer must be running before front_display_driver_start.
 */
#include "applications/services/front_display/front_display_driver.h"

#include <stdlib.h>
#include <string.h>

#include "applications/services/front_display/front_display_scan.h"
#include "applications/services/front_display/led_driver_encode.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/dma/dma.h"
#include "targets/board/interrupt/interrupt.h"
#include "targets/board/led_matrix/led_matrix.h"

namespace {

constexpr uint32_t kStartupTransfers = 10; // carry a vsync and report nothing; the next one lights the rows
constexpr uint32_t kStartupInterval = 5;   // ms, longer than one synchronisation takes
constexpr uint32_t kFlushTimeout = 100;    // us: the port's FIFO takes a few microseconds to drain

// The DMA reads spi_buf, so the record lives in the heap (device memory), not in static data.
struct FrontDisplayDriver {
    uint8_t spi_buf[LED_DRIVER_STREAM_SIZE];
    uint16_t gamma_lut[256];
    uint16_t index_lut[LED_DRIVER_POSITIONS];
    uint32_t dma_channel;
    // Counts finished synchronised transfers and stops at 11. It is volatile because the interrupt
    // writes it while front_display_driver_start polls it.
    volatile uint32_t refresh_count;
    volatile uint32_t vsync_count;
    FrontDisplayCallback load_done_callback;
    void* callback_context;
};

// Created on first use and kept through deinit, so a brightness change finds a record even while
// the matrix is off.
FrontDisplayDriver* driver;

struct RegisterWrite {
    LedDriverCommand command;
    uint16_t values[3];
};

const RegisterWrite kConfiguration[] = {
    {LedDriverCmdWriteCfg1, {0x1730, 0x1730, 0x1730}}, // 24 scan lines, data mapping
    {LedDriverCmdWriteCfg2, {0x7FFF, 0x73FF, 0x5FFF}}, // full gain, blanking per chip
    {LedDriverCmdWriteCfg3, {0x41F7, 0x41F7, 0x41F7}},
    {LedDriverCmdWriteCfg4, {0x4001, 0x4001, 0x4001}},
    {LedDriverCmdEnOp, {0, 0, 0}},
};

FrontDisplayDriver* driver_record(void) {
    if (driver == NULL) {
        driver = (FrontDisplayDriver*)malloc(sizeof(FrontDisplayDriver));
    }
    return driver;
}

// Unsynchronised: straight out, waiting for the channel to go idle.
void send_now(uint32_t size) {
    mavo_hal_led_matrix_port_dma_prepare(driver->dma_channel, driver->spi_buf, size, false);
    mavo_hal_dma_gpdma_enable(driver->dma_channel);
    while (!mavo_hal_dma_gpdma_is_idle(driver->dma_channel)) {
    }
    mavo_hal_dma_gpdma_clear_transfer_complete(driver->dma_channel);
}

void led_driver_write_reg(LedDriverCommand cmd, const uint16_t values[3]) {
    led_driver_encode_register_write(driver->spi_buf, cmd, values);
    send_now(LED_DRIVER_REGISTER_WRITE_SIZE);
}

// The encoded frame in spi_buf goes out at the next synchronisation point.
void arm_transfer(void) {
    // The channel must be prepared before the synchronisation point is requested, because the
    // scan's interrupt may enable it soon afterwards.
    mavo_hal_dma_gpdma_clear_transfer_complete(driver->dma_channel);
    mavo_hal_led_matrix_port_dma_prepare(driver->dma_channel, driver->spi_buf, LED_DRIVER_STREAM_SIZE, true);
    front_display_scan_data_sync_enable();
}

void octospi_dma_tc_irq(void*) {
    uint32_t channel = driver->dma_channel;
    if (!mavo_hal_dma_gpdma_is_transfer_complete_interrupt_enabled(channel)) {
        return;
    }
    mavo_hal_dma_gpdma_set_transfer_complete_interrupt(channel, false);
    mavo_hal_dma_gpdma_clear_transfer_complete(channel);
    if (driver->refresh_count < kStartupTransfers) {
        driver->refresh_count = driver->refresh_count + 1;
    } else if (driver->refresh_count == kStartupTransfers) {
        // The eleventh transfer has just delivered another empty frame, so the rows come on with
        // dark data.
        front_display_scan_output_enable(true);
        driver->refresh_count = driver->refresh_count + 1;
    } else if (driver->load_done_callback) {
        driver->load_done_callback(driver->callback_context);
    }
}

void octospi_dma_init(void) {
    mavo_check(mavo_hal_dma_allocate_gpdma_channel(&driver->dma_channel));
    mavo_hal_led_matrix_port_dma_init(driver->dma_channel);
    mavo_hal_interrupt_set_isr_ex(mavo_hal_dma_get_gpdma_interrupt_id(driver->dma_channel),
                                  MavoHalInterruptPriorityHighest, octospi_dma_tc_irq, NULL);
}

} // namespace

void front_display_driver_init(uint8_t initial_brightness) {
    // Clears the counters and the callback too: after an init the start-up sequence runs again and
    // the callback has to be set anew.
    memset(driver_record(), 0, sizeof(FrontDisplayDriver));
    led_driver_build_index(driver->index_lut);
    led_driver_build_gamma(driver->gamma_lut, initial_brightness);
    mavo_hal_led_matrix_port_init();
    octospi_dma_init();
    for (const RegisterWrite& write : kConfiguration) {
        led_driver_write_reg(write.command, write.values);
    }
    led_driver_encode_buffer(driver->spi_buf, NULL, driver->gamma_lut, driver->index_lut);
    send_now(LED_DRIVER_STREAM_SIZE);
}

void front_display_driver_deinit(void) {
    mavo_check(driver != NULL);
    // The handler goes first, so no completion can reach it once the channel is given back.
    mavo_hal_interrupt_set_isr(mavo_hal_dma_get_gpdma_interrupt_id(driver->dma_channel), NULL, NULL);
    mavo_hal_dma_free_gpdma_channel(driver->dma_channel);
    mavo_hal_led_matrix_port_deinit();
}

void front_display_driver_start(void) {
    led_driver_encode_buffer(driver->spi_buf, NULL, driver->gamma_lut, driver->index_lut);
    // The completion interrupt moves the count. When each transfer ends within the delay, the loop
    // arms eleven: the count reaches 10 during the eleventh delay, one more transfer is armed, and
    // the check then ends the loop. That last transfer switches the rows on without being waited
    // for here.
    while (driver->refresh_count < kStartupTransfers) {
        mavo_delay_ms(kStartupInterval);
        arm_transfer();
    }
}

void front_display_driver_send_frame(const uint8_t* frame_buf) {
    mavo_check(frame_buf != NULL);
    // The previous transfer must have finished, since this overwrites the buffer the DMA reads;
    // the service tracks that with send_in_progress.
    led_driver_encode_buffer(driver->spi_buf, frame_buf, driver->gamma_lut, driver->index_lut);
    arm_transfer();
}

void front_display_driver_flush(void) {
    if (driver != NULL) {
        mavo_hal_led_matrix_port_wait_idle(kFlushTimeout);
    }
}

void front_display_driver_set_brightness(uint8_t brightness) {
    // Goes through driver_record because the service may call it before the first init, which then
    // builds the table again from its own argument.
    led_driver_build_gamma(driver_record()->gamma_lut, brightness);
}

void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context) {
    driver->load_done_callback = callback;
    driver->callback_context = context;
}

void front_display_driver_vsync_trig(void) {
    if (driver->vsync_count < kStartupTransfers) {
        mavo_hal_led_matrix_port_write_byte(LED_DRIVER_VSYNC_BYTE);
        driver->vsync_count = driver->vsync_count + 1;
    }
}

void front_display_driver_send_buf_start(void) {
    mavo_hal_dma_gpdma_enable(driver->dma_channel);
}

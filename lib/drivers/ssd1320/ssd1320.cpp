/*
 * Runs the back display's controller over SPI, where the data/command line tells the chip whether
 * bytes are commands or pixels. Commands each take the bus for themselves; frame writes hold it
 * across the window command and the pixels that follow. Start-up plays a configuration table
 * through the same interpreter that callers can use with their own tables, and clears the RAM
 * before the panel is powered.
 */
#include "lib/drivers/ssd1320/ssd1320.h"

#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/gpio/gpio.h"
#include "targets/board/spi/spi.h"

namespace {

const MavoHalSpiBusHandle* const bus = &mavo_hal_spi_bus_handle_display;
constexpr uint32_t kTransferTimeoutMs = 100;

// Both markers lie above the largest valid length byte, 15, so they cannot be mistaken for one.
constexpr uint8_t kTableEnd = 0xFF;
constexpr uint8_t kTableWait = 0xFE;
constexpr size_t kMaxCommandSize = 16;

constexpr uint8_t kDisplayOff = 0xAE;
constexpr uint8_t kDisplayOn = 0xAF;
constexpr uint8_t kSetContrast = 0x81;
constexpr uint8_t kSetGrayscaleTable = 0xBE;

// Must divide the frame size evenly: 6400 / 32 is 200 sends, and a remainder would make the last
// one overrun the frame.
constexpr size_t kClearChunk = 32;

// Columns 0..79 (two pixels each), rows 0..159.
const uint8_t FULL_WINDOW[] = {0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F};

// Each entry starts with its byte count less one: 0x01, 0xD5, 0x22 sends two bytes. The 0x0F entry
// is the longest allowed, one command byte and 15 grey levels.
const uint8_t CONFIGURATION[] = {
    0x00,      0xAE,                   // display off
    0x01,      0xD5, 0x22,             // clock divide ratio, oscillator frequency
    0x01,      0xA8, 0x4F,             // multiplex ratio 80
    0x01,      0xD3, 0x78,             // display offset 120
    0x01,      0xA2, 0x00,             // start line 0
    0x00,      0xA1,                   // segment re-map
    0x00,      0xC0,                   // COM scan normal
    0x01,      0xDA, 0x32,             // COM pins
    0x01,      0x81, 0x27,             // contrast
    0x01,      0xBC, 0x0C,             // pre-charge voltage
    0x01,      0xD9, 0x62,             // pre-charge period
    0x01,      0xDB, 0x30,             // VCOMH deselect level
    0x01,      0xAD, 0x10,             // internal reference
    0x03,      0xD8, 0xD5, 0xF0, 0x21, //
    0x0F,      0xBE, 0x02, 0x04, 0x07, 0x0A, 0x0E, 0x12, 0x16, 0x1B,
    0x1F,      0x24, 0x29, 0x2F, 0x34, 0x3A, 0x3F, 0x01, 0x20, 0x00, // horizontal addressing
    0x00,      0xA4,                                                 // display follows RAM
    0x00,      0xA6,                                                 // not inverted
    kTableEnd,
};
// Catches a byte added or lost by accident, which would make the interpreter take data for a
// length.
static_assert(sizeof(CONFIGURATION) == 66, "the configuration table's size");

constexpr uint32_t kSettleBeforeConfigurationMs = 1;
constexpr uint32_t kSupplySettleMs = 5;
constexpr uint32_t kDisplayOnSettleMs = 10;

// The caller must already hold the bus and have set the data/command line.
void send(const uint8_t* bytes, size_t size) {
    mavo_hal_spi_bus_tx(bus, bytes, size, kTransferTimeoutMs);
}

void send_command(const uint8_t* bytes, size_t size) {
    // The line changes only while the bus is held, so it cannot flip in the middle of another
    // holder's frame.
    mavo_hal_spi_acquire(bus);
    mavo_hal_gpio_write(&gpio_back_display_dc, false);
    send(bytes, size);
    mavo_hal_spi_release(bus);
}

void send_command_byte(uint8_t command) {
    send_command(&command, 1);
}

// Bus held, data/command low: the window command, then data/command high for the frame's bytes.
void open_full_window(void) {
    // Repeating the window command returns the chip's write position to the start, so a frame does
    // not continue where the last one stopped.
    mavo_hal_gpio_write(&gpio_back_display_dc, false);
    send(FULL_WINDOW, sizeof(FULL_WINDOW));
    mavo_hal_gpio_write(&gpio_back_display_dc, true);
}

} // namespace

void ssd1320_send_init_sequence(const uint8_t* table, size_t length) {
    mavo_check(table != NULL);
    size_t offset = 0;
    for (;;) {
        // Checked on every round, before the entry is read, so an empty table is fatal as well.
        mavo_check(offset < length); // the table ends with its end marker
        uint8_t entry = table[offset];
        if (entry == kTableEnd) {
            return;
        }
        if (entry == kTableWait) {
            mavo_check(offset + 2 <= length);
            mavo_delay_ms(table[offset + 1]);
            offset += 2;
            continue;
        }
        mavo_check(entry < kMaxCommandSize); // commands are copied into a buffer of 16 bytes
        size_t size = (size_t)entry + 1;
        // The length byte and its whole command must lie inside the table. In CONFIGURATION,
        // offset 2 holds 0x01: size is 2, the command fills offsets 3 and 4, and the next entry is
        // at 5.
        mavo_check(offset + 1 + size <= length);
        uint8_t command[kMaxCommandSize];
        memcpy(command, table + offset + 1, size);
        send_command(command, size);
        offset += size + 1;
    }
}

void ssd1320_init(void) {
    // Levels are written before the pins become outputs, so the panel supply starts switched off.
    mavo_hal_gpio_write(&gpio_back_display_power_en, false);
    mavo_hal_gpio_init(&gpio_back_display_power_en, GpioModeOutputPushPull, GpioPullNo, GpioSpeedMedium);
    mavo_hal_gpio_write(&gpio_back_display_dc, true);
    mavo_hal_gpio_init(&gpio_back_display_dc, GpioModeOutputPushPull, GpioPullUp, GpioSpeedMedium);
    mavo_delay_ms(kSettleBeforeConfigurationMs);
    ssd1320_send_init_sequence(CONFIGURATION, sizeof(CONFIGURATION));
    // Still unpowered and with the display off, the panel cannot show what the RAM held at
    // power-up.
    ssd1320_clear();
    // Raised here, ahead of ssd1320_sleep_mode, to give the supply time to settle before the
    // display-on command.
    mavo_hal_gpio_write(&gpio_back_display_power_en, true);
    mavo_delay_ms(kSupplySettleMs);
    ssd1320_sleep_mode(false);
    mavo_delay_ms(kDisplayOnSettleMs);
}

void ssd1320_clear(void) {
    static const uint8_t zeros[kClearChunk] = {0};
    mavo_hal_spi_acquire(bus);
    open_full_window();
    // The bus stays held and the line stays high for the whole loop, so the chip sees one unbroken
    // run of pixels.
    for (size_t sent = 0; sent < SSD1320_FRAME_SIZE; sent += kClearChunk) {
        send(zeros, kClearChunk);
    }
    mavo_hal_spi_release(bus);
}

void ssd1320_draw(const uint8_t* buf) {
    // Only null is caught; the buffer must hold a full SSD1320_FRAME_SIZE bytes.
    mavo_check(buf != NULL);
    mavo_hal_spi_acquire(bus);
    open_full_window();
    send(buf, SSD1320_FRAME_SIZE);
    mavo_hal_spi_release(bus);
}

void ssd1320_set_contrast(uint8_t contrast) {
    const uint8_t command[] = {kSetContrast, contrast};
    send_command(command, sizeof(command));
}

void ssd1320_set_grayscale_table(const SSD1320GrayscaleTable* table) {
    mavo_check(table != NULL);
    // 16 bytes, the same command as the table's grey-scale entry, so it replaces the levels set at
    // start-up.
    uint8_t command[1 + sizeof(table->levels)];
    command[0] = kSetGrayscaleTable;
    memcpy(command + 1, table->levels, sizeof(table->levels));
    send_command(command, sizeof(command));
}

void ssd1320_sleep_mode(bool sleep) {
    // No settling wait is made here; ssd1320_init adds its own delays around this call.
    mavo_hal_gpio_write(&gpio_back_display_power_en, !sleep);
    send_command_byte(sleep ? kDisplayOff : kDisplayOn);
}

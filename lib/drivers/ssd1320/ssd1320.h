#pragma once
// The SSD1320 OLED controller of the back display on the board's display SPI bus, with its data/command
// line and panel supply enable: power-up and configuration, whole-frame writes into the full window, and the
// few settings the back display changes. Calls belong to the back display thread (or its start-up).
//
// A command table is a byte sequence of entries: 0xFF ends it; 0xFE n waits n ms; a length byte L of 0..15
// is followed by L + 1 bytes sent as one command. Any other length, or no end within the given length, is a
// fatal check.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SSD1320_FRAME_SIZE 6400 // 160 x 80 pixels, two 4-bit pixels a byte, the left one in the low nibble

typedef struct {
    uint8_t levels[15]; // the grey-scale levels of grey 1..15
} SSD1320GrayscaleTable;

// Pins and supply, configuration, cleared RAM, panel supply on and display on.
void ssd1320_init(void);
void ssd1320_send_init_sequence(const uint8_t* table, size_t length);
// Zeroes the frame's RAM.
void ssd1320_clear(void);
// One whole frame of SSD1320_FRAME_SIZE bytes.
void ssd1320_draw(const uint8_t* buf);
void ssd1320_set_contrast(uint8_t contrast);
void ssd1320_set_grayscale_table(const SSD1320GrayscaleTable* table);
// Sleep: supply off, then display off; wake: supply on, then display on.
void ssd1320_sleep_mode(bool sleep);

#ifdef __cplusplus
}
#endif

#pragma once
// The LED driver chain's bit stream on the two-wire port: each byte carries 4 data-clock cycles, the first in
// bits 7 (latch enable) and 6 (data), the last in bits 1 and 0; a 16-bit word is 4 bytes, most significant
// bit first. The number of cycles the latch enable is high at the end of a word selects the chips' command.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LED_DRIVER_CHIPS 3u
#define LED_DRIVER_WORD_BYTES 4u
#define LED_DRIVER_POSITIONS 1152u // 72 x 16 pixels, three chips at a time
#define LED_DRIVER_FRAME_WIDTH 72u
#define LED_DRIVER_FRAME_HEIGHT 16u
#define LED_DRIVER_FRAME_SIZE (LED_DRIVER_FRAME_WIDTH * LED_DRIVER_FRAME_HEIGHT * 3u)
#define LED_DRIVER_STREAM_SIZE (LED_DRIVER_POSITIONS * 3u * LED_DRIVER_WORD_BYTES)
// A preactive word, then three words per chip.
#define LED_DRIVER_REGISTER_WRITE_SIZE ((1u + 3u * LED_DRIVER_CHIPS) * LED_DRIVER_WORD_BYTES)
#define LED_DRIVER_VSYNC_BYTE 0xA8u // the latch enable high for the last 3 cycles of one byte

typedef enum {
    LedDriverCmdNone = 0,
    LedDriverCmdDataLatch = 1,
    LedDriverCmdWriteCfg5Dbg = 2,
    LedDriverCmdVsync = 3,
    LedDriverCmdWriteCfg1 = 4,
    LedDriverCmdReadCfg1 = 5,
    LedDriverCmdWriteCfg2 = 6,
    LedDriverCmdReadCfg2 = 7,
    LedDriverCmdWriteCfg3 = 8,
    LedDriverCmdReadCfg3 = 9,
    LedDriverCmdWriteCfg4 = 10,
    LedDriverCmdReadCfg4 = 11,
    LedDriverCmdEnOp = 12,
    LedDriverCmdDisOp = 13,
    LedDriverCmdPreactive = 14,
    LedDriverCmdMbist = 15,
} LedDriverCommand;

// One word at out (4 bytes), the latch enable high for its last le_cycles cycles (0..16).
void led_driver_encode_word(uint8_t* out, uint16_t value, uint32_t le_cycles);
// A register write for the whole chain into out (LED_DRIVER_REGISTER_WRITE_SIZE bytes): values[0] goes to
// the last word of each chip, the command's cycles at the end of the chain.
void led_driver_encode_register_write(uint8_t* out, LedDriverCommand cmd, const uint16_t values[3]);
// 8-bit channel value to 16-bit grey for a brightness in percent (above 100 counts as 100).
void led_driver_build_gamma(uint16_t gamma_lut[256], uint8_t brightness);
// Transmit position to pixel index in the frame.
void led_driver_build_index(uint16_t index_lut[LED_DRIVER_POSITIONS]);
// A whole frame (blue, green, red bytes a pixel) into out (LED_DRIVER_STREAM_SIZE bytes); a null frame
// stands for an all-black one.
void led_driver_encode_buffer(uint8_t* out, const uint8_t* frame, const uint16_t gamma_lut[256],
                              const uint16_t index_lut[LED_DRIVER_POSITIONS]);

#ifdef __cplusplus
}
#endif

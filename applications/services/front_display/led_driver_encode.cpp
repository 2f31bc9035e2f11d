/*
 * Turns frames and register values into the latch-enable and data bit stream of the LED driver
 * chain. Coloured pixels and register writes both go through led_driver_encode_word. A frame needs
 * two tables first: the gamma table, rebuilt when the brightness changes, and the index table,
 * which depends on constants only. No state is kept between calls; the caller owns the buffers and
 * tables.
 */
#include "applications/services/front_display/led_driver_encode.h"

#include <math.h>
#include <string.h>

#include "lib/runtime/check/check.h"

namespace {

// A nibble's four bits on the data line (bit 6, 4, 2, 0 of a byte), most significant first.
const uint8_t kNibbleToData[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                   0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

constexpr float kGammaAtZero = 2.5f;
constexpr float kGammaAtFull = 2.8f;

} // namespace

void led_driver_encode_word(uint8_t* out, uint16_t value, uint32_t le_cycles) {
    mavo_check(le_cycles <= 16);
    for (uint32_t byte = 0; byte < LED_DRIVER_WORD_BYTES; byte++) {
        uint8_t b = kNibbleToData[(value >> (12 - 4 * byte)) & 0xF];
        for (uint32_t cycle = 4 * byte; cycle < 4 * byte + 4; cycle++) {
            // Cycles count from 0 to 15 over the word. With value 0 and le_cycles 3, cycles 13 to
            // 15 set 0x20, 0x08 and 0x02, so the last byte is 0x2A.
            if (cycle >= 16 - le_cycles) {
                b |= (uint8_t)(0x80u >> (2 * (cycle % 4)));
            }
        }
        out[byte] = b;
    }
}

void led_driver_encode_register_write(uint8_t* out, LedDriverCommand cmd, const uint16_t values[3]) {
    mavo_check(out != NULL && values != NULL);
    uint32_t cycles = (uint32_t)cmd;
    led_driver_encode_word(out, 0, LedDriverCmdPreactive);
    out += LED_DRIVER_WORD_BYTES;
    for (uint32_t chip = 0; chip < LED_DRIVER_CHIPS; chip++) {
        // All chips get the same three words, but the latch enable rises only at the end of the
        // chain, once the whole chain's data is out.
        bool last = chip == LED_DRIVER_CHIPS - 1;
        // Commands of more than 16 cycles spill over into the words before the last.
        uint32_t first_le = last && cycles > 32 ? cycles - 32 : 0;
        uint32_t middle_le = last && cycles > 16 ? (cycles > 32 ? 16 : cycles - 16) : 0;
        uint32_t last_le = last ? (cycles > 16 ? 16 : cycles) : 0;
        led_driver_encode_word(out, values[2], first_le);
        led_driver_encode_word(out + LED_DRIVER_WORD_BYTES, values[1], middle_le);
        led_driver_encode_word(out + 2 * LED_DRIVER_WORD_BYTES, values[0], last_le);
        out += 3 * LED_DRIVER_WORD_BYTES;
    }
}

void led_driver_build_gamma(uint16_t gamma_lut[256], uint8_t brightness) {
    if (brightness == 0) {
        memset(gamma_lut, 0, 256 * sizeof(uint16_t));
        return;
    }
    if (brightness > 100) {
        brightness = 100;
    }
    float gamma = (float)brightness * ((kGammaAtFull - kGammaAtZero) / 100.0f) + kGammaAtZero;
    float scale = (float)brightness * 65535.0f / 100.0f;
    for (uint32_t i = 0; i < 256; i++) {
        // Rounding up keeps a non-zero input at 1 or more even at low brightness. At 50 percent
        // gamma is 2.65 and entry 255 is ceil(32767.5) = 32768.
        float value = ceilf(scale * powf((float)i / 255.0f, gamma));
        gamma_lut[i] = value >= 65535.0f ? 65535 : (uint16_t)value;
    }
}

void led_driver_build_index(uint16_t index_lut[LED_DRIVER_POSITIONS]) {
    for (uint32_t p = 0; p < LED_DRIVER_POSITIONS; p++) {
        uint32_t group = p / 3;
        uint32_t chip_slot = p % 3;
        uint32_t column = p / 48;
        // In each column's 16 groups, the first 8 walk rows 15 down to 8, the others rows 0 to 7.
        // Position 0 gives 15 * 72 + 0 + 48 = 1128, position 24 gives 48.
        uint32_t row = (group & 8) ? (group % 16) - 8 : 15 - (group % 16);
        index_lut[p] = (uint16_t)(row * LED_DRIVER_FRAME_WIDTH + column + (2 - chip_slot) * 24);
    }
}

void led_driver_encode_buffer(uint8_t* out, const uint8_t* frame, const uint16_t gamma_lut[256],
                              const uint16_t index_lut[LED_DRIVER_POSITIONS]) {
    const uint8_t black[3] = {0, 0, 0};
    for (uint32_t p = 0; p < LED_DRIVER_POSITIONS; p++) {
        const uint8_t* pixel = frame ? &frame[index_lut[p] * 3u] : black;
        bool latch = p % 3 == 2; // after the third pixel of a group
        // Black bypasses the gamma table, which agrees with led_driver_build_gamma because its
        // entry 0 is 0 at any brightness. The 0x02 is the latch enable in the word's last cycle.
        if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) {
            memset(out, 0, 3 * LED_DRIVER_WORD_BYTES);
            if (latch) {
                out[3 * LED_DRIVER_WORD_BYTES - 1] = 0x02;
            }
        } else {
            for (uint32_t channel = 0; channel < 3; channel++) {
                uint32_t le = latch && channel == 2 ? LedDriverCmdDataLatch : LedDriverCmdNone;
                led_driver_encode_word(out + channel * LED_DRIVER_WORD_BYTES, gamma_lut[pixel[channel]], le);
            }
        }
        out += 3 * LED_DRIVER_WORD_BYTES;
    }
}

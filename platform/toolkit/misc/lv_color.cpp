/*
 * Describes pixel formats and does colour arithmetic on 8-bit channels in plain integer maths. The
 * size, alpha and palette answers derive from the bit depth and from the numeric order of the
 * format values, so a new format has to fit both. The functions keep no state and can be called in
 * any order.
 */
#include "platform/toolkit/misc/lv_color.h"

uint8_t lv_color_format_get_bpp(lv_color_format_t cf) {
    switch (cf) {
    case LV_COLOR_FORMAT_I1:
        return 1;
    case LV_COLOR_FORMAT_I2:
        return 2;
    case LV_COLOR_FORMAT_I4:
        return 4;
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_A8:
        return 8;
    case LV_COLOR_FORMAT_RGB565:
        return 16;
    case LV_COLOR_FORMAT_RGB888:
        return 24;
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        return 32;
    default:
        return 0;
    }
}

uint8_t lv_color_format_get_size(lv_color_format_t cf) {
    // I1 gives (1 + 7) / 8 = 1 and RGB565 gives 23 / 8 = 2; an unknown format has 0 bits and gives
    // 7 / 8 = 0.
    return (uint8_t)((lv_color_format_get_bpp(cf) + 7) / 8);
}

bool lv_color_format_has_alpha(lv_color_format_t cf) {
    // Indexed formats count because their palette entries carry an alpha byte.
    return cf == LV_COLOR_FORMAT_ARGB8888 || cf == LV_COLOR_FORMAT_A8 || lv_color_format_is_indexed(cf);
}

bool lv_color_format_is_indexed(lv_color_format_t cf) {
    // Relies on I1 to I8 having consecutive values, 0x07 to 0x0A, with L8 just below at 0x06.
    return cf >= LV_COLOR_FORMAT_I1 && cf <= LV_COLOR_FORMAT_I8;
}

uint32_t lv_color_format_get_palette_size(lv_color_format_t cf) {
    // One entry per possible index: 2 for I1, 16 for I4, 256 for I8.
    return lv_color_format_is_indexed(cf) ? 1u << lv_color_format_get_bpp(cf) : 0;
}

lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) {
    // The initialiser follows the field order of the struct, which is blue first.
    return lv_color_t{b, g, r};
}

lv_color_t lv_color_hex(uint32_t c) {
    return lv_color_make((uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c);
}

lv_color_t lv_color_hex3(uint32_t c) {
    uint8_t r = (uint8_t)((c >> 8) & 0xF);
    uint8_t g = (uint8_t)((c >> 4) & 0xF);
    uint8_t b = (uint8_t)(c & 0xF);
    // 0xF80 becomes FF, 88, 00: repeating the digit maps 0xF to full 0xFF, which a plain shift
    // would leave at 0xF0.
    return lv_color_make((uint8_t)(r << 4 | r), (uint8_t)(g << 4 | g), (uint8_t)(b << 4 | b));
}

lv_color_t lv_color_white(void) {
    return lv_color_make(0xFF, 0xFF, 0xFF);
}

lv_color_t lv_color_black(void) {
    return lv_color_make(0, 0, 0);
}

uint32_t lv_color_to_u32(lv_color_t c) {
    return 0xFF000000u | (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

lv_color32_t lv_color_to_32(lv_color_t c, lv_opa_t opa) {
    return lv_color32_t{c.blue, c.green, c.red, opa};
}

bool lv_color_eq(lv_color_t c1, lv_color_t c2) {
    return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue;
}

static uint8_t mix_channel(uint8_t a, uint8_t b, uint8_t mix) {
    // Adding 127 before the division rounds to nearest: a = 10, b = 0, mix = 13 gives 257 / 255 =
    // 1. Mix 255 returns a exactly and mix 0 returns b.
    return (uint8_t)(((uint32_t)a * mix + (uint32_t)b * (255u - mix) + 127u) / 255u);
}

lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix) {
    return lv_color_t{mix_channel(c1.blue, c2.blue, mix), mix_channel(c1.green, c2.green, mix),
                      mix_channel(c1.red, c2.red, mix)};
}

uint8_t lv_color_luminance(lv_color_t c) {
    // The weights add up to 256, so white gives 255 * 256 >> 8 = 255 and the result always fits a
    // byte.
    return (uint8_t)(((uint32_t)c.red * 77u + (uint32_t)c.green * 150u + (uint32_t)c.blue * 29u) >> 8);
}

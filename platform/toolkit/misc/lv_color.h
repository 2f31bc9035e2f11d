#pragma once

// Colours, opacities and the pixel formats of buffers and images.

#include <cstdint>

// A colour as the renderer works with it; in memory (RGB888 buffers) the bytes are blue, green, red.
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

// A colour with alpha, the layout of ARGB8888 pixels and of palette entries: blue, green, red, alpha.
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} lv_color32_t;

static_assert(sizeof(lv_color_t) == 3);
static_assert(sizeof(lv_color32_t) == 4);

typedef uint8_t lv_opa_t;

enum : uint8_t {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};

// Below LV_OPA_MIN a drawing is skipped; from LV_OPA_MAX on it covers what lies below.
#define LV_OPA_MIN 2
#define LV_OPA_MAX 253

// The values are those of the binary image header's colour-format byte.
typedef enum : uint8_t {
    LV_COLOR_FORMAT_UNKNOWN = 0x00,
    LV_COLOR_FORMAT_L8 = 0x06,
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    LV_COLOR_FORMAT_A8 = 0x0E,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565 = 0x12,
} lv_color_format_t;

// Bits per pixel of a format; 0 for an unknown one.
uint8_t lv_color_format_get_bpp(lv_color_format_t cf);
// Bytes per pixel, rounded up (1 for the indexed formats).
uint8_t lv_color_format_get_size(lv_color_format_t cf);
bool lv_color_format_has_alpha(lv_color_format_t cf);
bool lv_color_format_is_indexed(lv_color_format_t cf);
// Number of palette entries in front of an indexed image's pixels; 0 for other formats.
uint32_t lv_color_format_get_palette_size(lv_color_format_t cf);

lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b);
// From 0xRRGGBB.
lv_color_t lv_color_hex(uint32_t c);
// From 0xRGB, each digit doubled.
lv_color_t lv_color_hex3(uint32_t c);
lv_color_t lv_color_white(void);
lv_color_t lv_color_black(void);
uint32_t lv_color_to_u32(lv_color_t c); // 0xFFRRGGBB
lv_color32_t lv_color_to_32(lv_color_t c, lv_opa_t opa);
bool lv_color_eq(lv_color_t c1, lv_color_t c2);
// mix parts of c1 and 255 - mix parts of c2, rounded.
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix);
// Grey level, 0 for black to 255 for white (weights 77, 150, 29 of 256).
uint8_t lv_color_luminance(lv_color_t c);

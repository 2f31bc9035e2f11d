#pragma once

// Images in the toolkit's binary layout: a 12-byte header, then, for indexed formats, a palette of
// lv_color32_t entries, then rows of `stride` bytes. Files hold the same bytes; a descriptor points at
// them in memory.

#include "platform/toolkit/misc/lv_color.h"

#include <cstdint>

#define LV_IMAGE_HEADER_MAGIC 0x19

typedef enum : uint16_t {
    LV_IMAGE_FLAGS_PREMULTIPLIED = 0x0001,
    LV_IMAGE_FLAGS_COMPRESSED = 0x0008, // a compression header follows the image header
} lv_image_flags_t;

typedef struct {
    uint8_t magic; // LV_IMAGE_HEADER_MAGIC
    uint8_t cf;    // lv_color_format_t
    uint16_t flags;
    uint16_t w;
    uint16_t h;
    uint16_t stride; // bytes per row
    uint16_t reserved_2;
} lv_image_header_t;

static_assert(sizeof(lv_image_header_t) == 12);

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data; // palette (indexed formats), then the rows
    const void* reserved;
} lv_image_dsc_t;

// What an image source (a `const void*`) points at, told apart by its first byte.
typedef enum : uint8_t {
    LV_IMAGE_SRC_VARIABLE = 0, // an lv_image_dsc_t (or a draw buffer): starts with the magic byte
    LV_IMAGE_SRC_FILE = 1,     // a path: starts with a printable character
    LV_IMAGE_SRC_UNKNOWN = 3,
} lv_image_src_t;

lv_image_src_t lv_image_src_get_type(const void* src);

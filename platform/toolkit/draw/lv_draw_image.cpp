/*
 * Draws an image pixel by pixel into a layer, without scaling. lv_draw_image first asks the
 * decoders for the source and falls back to the descriptor's own data when no decoder takes it.
 * Both ways go through image_pixels, which checks the layout against the data size, and then
 * blend_image, which clips and reads colours with pixel_at. pixel_at does no checks itself, so it
 * relies on the two steps before it.
 */
#include "platform/toolkit/draw/lv_draw_image.h"

#include "platform/toolkit/draw/lv_draw_sw_blend.h"
#include "platform/toolkit/image/lv_image_decoder.h"

#include <cstring>

namespace {

// An image's pixels as the blender reads them.
struct ImagePixels {
    // The pointers refer to the source's data and own nothing; for a decoded image they hold until
    // the decoder is closed.
    lv_image_header_t header;
    // For formats without a palette this points at the pixels and is not read.
    const lv_color32_t* palette; // indexed formats
    const uint8_t* rows;
    uint32_t stride;
};

// The formats listed here must match the cases in pixel_at, where an unlisted format comes out
// fully transparent.
bool drawable_format(lv_color_format_t cf) {
    switch (cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_RGB888:
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        return true;
    default:
        return false;
    }
}

// Reads the layout of an uncompressed image; false when it is not one the blender draws or its data is
// shorter than its header says.
bool image_pixels(const lv_image_header_t& header, const uint8_t* data, uint32_t data_size,
                  ImagePixels* out) {
    lv_color_format_t cf = (lv_color_format_t)header.cf;
    if (data == nullptr || (header.flags & LV_IMAGE_FLAGS_COMPRESSED) != 0 || !drawable_format(cf)) {
        return false;
    }
    // A stride of 0 in the header means rows without padding.
    uint32_t stride = header.stride != 0 ? header.stride : lv_draw_buf_width_to_stride(header.w, cf);
    uint32_t palette_bytes = lv_color_format_get_palette_size(cf) * (uint32_t)sizeof(lv_color32_t);
    // The sum is done in 64 bits so that a large stride and height cannot wrap and pass. A 10 x 4
    // image in I1 needs 8 palette bytes and 4 rows of 2 bytes, 16 in total.
    if (stride < lv_draw_buf_width_to_stride(header.w, cf) ||
        (uint64_t)palette_bytes + (uint64_t)stride * header.h > data_size) {
        return false;
    }
    out->header = header;
    out->palette = (const lv_color32_t*)data;
    out->rows = data + palette_bytes;
    out->stride = stride;
    return true;
}

lv_color32_t pixel_at(const ImagePixels& image, uint32_t x, uint32_t y) {
    const uint8_t* row = image.rows + y * image.stride;
    switch ((lv_color_format_t)image.header.cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_I8: {
        uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)image.header.cf);
        uint32_t bit = x * bpp;
        // The leftmost pixel sits in the highest bits of a byte. In I4, x = 3 starts at bit 12, so
        // byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
        uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        return image.palette[index];
    }
    case LV_COLOR_FORMAT_L8:
        return lv_color32_t{row[x], row[x], row[x], 0xFF};
    case LV_COLOR_FORMAT_RGB888:
        return lv_color32_t{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0xFF};
    case LV_COLOR_FORMAT_ARGB8888:
        return lv_color32_t{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    case LV_COLOR_FORMAT_XRGB8888:
        return lv_color32_t{row[4 * x], row[4 * x + 1], row[4 * x + 2], 0xFF};
    default:
        return lv_color32_t{0, 0, 0, 0};
    }
}

void blend_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const ImagePixels& image,
                 const lv_area_t* coords) {
    // The image keeps its own size from the top left of coords. One 100 pixels wide in an area of
    // 40 shows its first 40 columns, and a larger area is left untouched beyond the image.
    lv_area_t image_area = {coords->x1, coords->y1, coords->x1 + image.header.w - 1,
                            coords->y1 + image.header.h - 1};
    lv_area_t inside;
    lv_area_t drawable;
    if (!lv_area_intersect(&inside, &image_area, coords) || !lv_draw_sw_clip(layer, &inside, &drawable)) {
        return;
    }
    for (int32_t y = drawable.y1; y <= drawable.y2; ++y) {
        for (int32_t x = drawable.x1; x <= drawable.x2; ++x) {
            // Offsets count from coords, not from the clipped area, so an image cut at its left
            // edge starts with the right column.
            lv_color32_t px = pixel_at(image, (uint32_t)(x - coords->x1), (uint32_t)(y - coords->y1));
            lv_color_t color = lv_color_make(px.red, px.green, px.blue);
            if (dsc->recolor_opa >= LV_OPA_MIN) {
                color = lv_color_mix(dsc->recolor, color, dsc->recolor_opa);
            }
            // The pixel's own alpha is scaled by the opacity of the whole image.
            lv_draw_sw_blend_pixel(layer, x, y, color, lv_draw_sw_opa_mul(px.alpha, dsc->opa));
        }
    }
}

} // namespace

void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->recolor = lv_color_black();
}

void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords) {
    if (dsc->opa < LV_OPA_MIN) {
        return;
    }
    ImagePixels image;
    lv_image_decoder_dsc_t decoder_dsc;
    if (lv_image_decoder_open(&decoder_dsc, dsc->src, nullptr) == LV_RESULT_OK) {
        const lv_draw_buf_t* decoded = decoder_dsc.decoded;
        if (image_pixels(decoded->header, decoded->data, decoded->data_size, &image)) {
            blend_image(layer, dsc, image, coords);
        }
        // The decoder is closed after blending because the decoded pixels are read until then.
        lv_image_decoder_close(&decoder_dsc);
        return;
    }
    // An image in memory that no decoder claims is drawn as it stands.
    if (lv_image_src_get_type(dsc->src) == LV_IMAGE_SRC_VARIABLE && decoder_dsc.decoder == nullptr) {
        // A draw buffer can be read through this type too, as its leading fields have the same
        // offsets. An image that a decoder took but failed to open does not get here.
        const lv_image_dsc_t* variable = (const lv_image_dsc_t*)dsc->src;
        if (image_pixels(variable->header, variable->data, variable->data_size, &image)) {
            blend_image(layer, dsc, image, coords);
        }
    }
}

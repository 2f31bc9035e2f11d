// The "BIN" image decoder: images in the toolkit's binary layout, from descriptors in memory and from
// ".image" files. Files with the older 4-byte header are read too; compressed images are refused.
#include "platform/toolkit/image/lv_image_decoder.h"
#include "platform/toolkit/misc/lv_log.h"
#include "platform/toolkit/misc/lv_mem.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr uint32_t LV_BIN_DECODER_HEADER_SIZE = 12;
constexpr uint32_t LV_BIN_DECODER_LEGACY_HEADER_SIZE = 4;
constexpr const char LV_BIN_DECODER_FILE_EXTENSION[] = "image";

// The method word that leads the data of a compressed image.
typedef enum : uint32_t {
    LvBinDecoderCompressRle = 1,
    LvBinDecoderCompressLz4 = 2,
} LvBinDecoderCompress;

const char LV_BIN_DECODER_RLE_REFUSED[] = "RLE decompress is not enabled";
const char LV_BIN_DECODER_LZ4_REFUSED[] = "LZ4 decompress is not enabled";
const char LV_BIN_DECODER_COMPRESS_UNKNOWN[] = "Unknown compression method";
const char LV_BIN_DECODER_TRUNCATED[] = "Image data is shorter than its header says";

uint32_t lv_bin_decoder_le32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

bool lv_bin_decoder_read_exact(lv_fs_file_t* file, void* buf, uint32_t size) {
    uint32_t done = 0;
    return lv_fs_read(file, buf, size, &done) == LV_FS_RES_OK && done == size;
}

// The header of a file source (open at position 0) and the offset its palette or pixels start at.
lv_result_t lv_bin_decoder_file_header_fields(lv_image_decoder_dsc_t* dsc, lv_image_header_t* header,
                                              uint32_t* data_offset) {
    const char* path = (const char*)dsc->src;
    if (strcmp(lv_fs_get_ext(path), LV_BIN_DECODER_FILE_EXTENSION) != 0) {
        return LV_RESULT_INVALID;
    }
    uint8_t bytes[LV_BIN_DECODER_HEADER_SIZE];
    if (!lv_bin_decoder_read_exact(&dsc->file, bytes, LV_BIN_DECODER_LEGACY_HEADER_SIZE)) {
        return LV_RESULT_INVALID;
    }
    if (bytes[0] == LV_IMAGE_HEADER_MAGIC) {
        if (!lv_bin_decoder_read_exact(&dsc->file, bytes + LV_BIN_DECODER_LEGACY_HEADER_SIZE,
                                       LV_BIN_DECODER_HEADER_SIZE - LV_BIN_DECODER_LEGACY_HEADER_SIZE)) {
            return LV_RESULT_INVALID;
        }
        memcpy(header, bytes, sizeof(*header));
        *data_offset = LV_BIN_DECODER_HEADER_SIZE;
        return LV_RESULT_OK;
    }
    LV_LOG_WARN("Legacy bin image detected: %s", path);
    // One word: colour format in bits 0-4, width in bits 10-20, height in bits 21-31.
    uint32_t word = lv_bin_decoder_le32(bytes);
    memset(header, 0, sizeof(*header));
    header->magic = LV_IMAGE_HEADER_MAGIC;
    header->cf = bytes[0];
    header->w = (uint16_t)((word >> 10) & 0x7FF);
    header->h = (uint16_t)((word >> 21) & 0x7FF);
    *data_offset = LV_BIN_DECODER_LEGACY_HEADER_SIZE;
    return LV_RESULT_OK;
}

// As above, refusing a file without pixels: it has nothing to draw, and its rows would be an empty block,
// which the system heap refuses as a fault.
lv_result_t lv_bin_decoder_file_header(lv_image_decoder_dsc_t* dsc, lv_image_header_t* header,
                                       uint32_t* data_offset) {
    lv_result_t res = lv_bin_decoder_file_header_fields(dsc, header, data_offset);
    if (res == LV_RESULT_OK && (header->w == 0 || header->h == 0)) {
        res = LV_RESULT_INVALID;
    }
    return res;
}

lv_result_t lv_bin_decoder_header(lv_image_decoder_dsc_t* dsc, lv_image_header_t* header,
                                  uint32_t* data_offset) {
    lv_result_t res = LV_RESULT_INVALID;
    if (dsc->src_type == LV_IMAGE_SRC_VARIABLE) {
        *header = ((const lv_image_dsc_t*)dsc->src)->header;
        *data_offset = 0;
        res = LV_RESULT_OK;
    } else if (dsc->src_type == LV_IMAGE_SRC_FILE) {
        res = lv_bin_decoder_file_header(dsc, header, data_offset);
    }
    // Without a known pixel size there is no stride to read rows by.
    if (res == LV_RESULT_OK && lv_color_format_get_bpp((lv_color_format_t)header->cf) == 0) {
        res = LV_RESULT_INVALID;
    }
    return res;
}

lv_result_t lv_bin_decoder_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                lv_image_header_t* header) {
    (void)decoder;
    uint32_t data_offset = 0;
    return lv_bin_decoder_header(dsc, header, &data_offset);
}

lv_result_t lv_bin_decoder_fail(lv_image_decoder_dsc_t* dsc, const char* message) {
    LV_LOG_WARN("%s", message);
    dsc->error_msg = message;
    return LV_RESULT_INVALID;
}

// Refuses a compressed image, naming its method; method is the word that leads its data.
lv_result_t lv_bin_decoder_refuse_compressed(lv_image_decoder_dsc_t* dsc, uint32_t method) {
    switch (method) {
    case LvBinDecoderCompressRle:
        return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_RLE_REFUSED);
    case LvBinDecoderCompressLz4:
        return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_LZ4_REFUSED);
    default:
        return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_COMPRESS_UNKNOWN);
    }
}

// The bytes after the header: palette (indexed formats) and rows.
uint64_t lv_bin_decoder_data_size(const lv_image_header_t* header) {
    lv_color_format_t cf = (lv_color_format_t)header->cf;
    uint32_t stride = header->stride != 0 ? header->stride : lv_draw_buf_width_to_stride(header->w, cf);
    return (uint64_t)stride * header->h + lv_color_format_get_palette_size(cf) * sizeof(lv_color32_t);
}

lv_result_t lv_bin_decoder_open_variable(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded) {
    const lv_image_dsc_t* image = (const lv_image_dsc_t*)dsc->src;
    const lv_image_header_t* header = &image->header;
    if ((header->flags & LV_IMAGE_FLAGS_COMPRESSED) != 0) {
        if (image->data == nullptr || image->data_size < sizeof(uint32_t)) {
            return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_TRUNCATED);
        }
        return lv_bin_decoder_refuse_compressed(dsc, lv_bin_decoder_le32(image->data));
    }
    if (lv_draw_buf_init(decoded, header->w, header->h, (lv_color_format_t)header->cf, header->stride,
                         (void*)image->data, image->data_size) != LV_RESULT_OK) {
        return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_TRUNCATED);
    }
    decoded->header.flags = header->flags;
    return LV_RESULT_OK;
}

lv_result_t lv_bin_decoder_open_file(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded) {
    lv_image_header_t header;
    uint32_t data_offset = 0;
    if (lv_bin_decoder_file_header(dsc, &header, &data_offset) != LV_RESULT_OK) {
        return LV_RESULT_INVALID;
    }
    if ((header.flags & LV_IMAGE_FLAGS_COMPRESSED) != 0) {
        uint8_t method[sizeof(uint32_t)];
        if (!lv_bin_decoder_read_exact(&dsc->file, method, sizeof(method))) {
            return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_TRUNCATED);
        }
        return lv_bin_decoder_refuse_compressed(dsc, lv_bin_decoder_le32(method));
    }
    // A damaged header must not claim more memory than the file can fill.
    uint32_t file_size = 0;
    uint64_t data_size = lv_bin_decoder_data_size(&header);
    if (lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_END) != LV_FS_RES_OK ||
        lv_fs_tell(&dsc->file, &file_size) != LV_FS_RES_OK || data_offset + data_size > file_size) {
        return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_TRUNCATED);
    }
    uint8_t* data = (uint8_t*)lv_malloc((size_t)data_size);
    if (lv_fs_seek(&dsc->file, data_offset, LV_FS_SEEK_SET) != LV_FS_RES_OK ||
        !lv_bin_decoder_read_exact(&dsc->file, data, (uint32_t)data_size) ||
        lv_draw_buf_init(decoded, header.w, header.h, (lv_color_format_t)header.cf, header.stride, data,
                         (uint32_t)data_size) != LV_RESULT_OK) {
        lv_free(data);
        return lv_bin_decoder_fail(dsc, LV_BIN_DECODER_TRUNCATED);
    }
    return LV_RESULT_OK;
}

lv_result_t lv_bin_decoder_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    (void)decoder;
    lv_draw_buf_t* decoded = (lv_draw_buf_t*)lv_malloc_zeroed(sizeof(lv_draw_buf_t));
    dsc->user_data = decoded;
    lv_result_t res = dsc->src_type == LV_IMAGE_SRC_FILE ? lv_bin_decoder_open_file(dsc, decoded)
                                                         : lv_bin_decoder_open_variable(dsc, decoded);
    if (res == LV_RESULT_OK) {
        dsc->decoded = decoded;
        dsc->header = decoded->header;
    }
    return res;
}

void lv_bin_decoder_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    (void)decoder;
    lv_draw_buf_t* decoded = (lv_draw_buf_t*)dsc->user_data;
    if (decoded == nullptr) {
        return;
    }
    // A descriptor's pixels stay its owner's; a file's were read into the decoder's own block.
    if (dsc->src_type == LV_IMAGE_SRC_FILE) {
        lv_free(decoded->data);
    }
    lv_free(decoded);
    dsc->user_data = nullptr;
}

} // namespace

void lv_bin_decoder_init(void) {
    lv_image_decoder_t* decoder = lv_image_decoder_create();
    decoder->name = "BIN";
    lv_image_decoder_set_info_cb(decoder, lv_bin_decoder_info);
    lv_image_decoder_set_open_cb(decoder, lv_bin_decoder_open);
    lv_image_decoder_set_close_cb(decoder, lv_bin_decoder_close);
}

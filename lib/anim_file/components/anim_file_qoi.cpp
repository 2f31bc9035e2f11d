/*
 * Decodes QOI chunks into BGRA pixels by carrying one current pixel from chunk to chunk. Each
 * chunk changes or repeats that pixel, which is then stored in a 64-entry table under its hash and
 * written out. The pixel and the table start afresh on every call, so no frame depends on another
 * frame's chunks.
 */
#include "lib/anim_file/components/anim_file_qoi.h"

#include <string.h>

#include "lib/runtime/check/check.h"

#define QOI_OP_INDEX 0x00
#define QOI_OP_DIFF 0x40
#define QOI_OP_LUMA 0x80
#define QOI_OP_RUN 0xC0
#define QOI_OP_RGB 0xFE
#define QOI_OP_RGBA 0xFF
#define QOI_MASK_2 0xC0
#define QOI_INDEX_SIZE 64

typedef struct {
    uint8_t r, g, b, a;
} QoiPixel;

static size_t qoi_hash(QoiPixel p) {
    return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % QOI_INDEX_SIZE;
}

// Bytes that follow the opcode.
static size_t qoi_operand_bytes(uint8_t op) {
    if (op == QOI_OP_RGB) {
        return 3;
    }
    if (op == QOI_OP_RGBA) {
        return 4;
    }
    return (op & QOI_MASK_2) == QOI_OP_LUMA ? 1 : 0;
}

bool anim_file_qoi_decode(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_pixels,
                          size_t* pixels) {
    mavo_check(src && dest && pixels);
    QoiPixel index[QOI_INDEX_SIZE];
    memset(index, 0, sizeof(index));
    QoiPixel px = {0, 0, 0, 255};
    size_t in = 0;
    size_t out = 0;
    *pixels = 0;
    while (in < src_len) {
        const uint8_t op = src[in++];
        const size_t operands = qoi_operand_bytes(op);
        if (operands > src_len - in) {
            return false;
        }
        const uint8_t* arg = src + in;
        in += operands;
        size_t run = 1;
        // The two full-colour opcodes must be tested first: 0xFE and 0xFF also carry the run tag,
        // which leaves runs of 1 to 62.
        if (op == QOI_OP_RGB) {
            px.r = arg[0];
            px.g = arg[1];
            px.b = arg[2];
        } else if (op == QOI_OP_RGBA) {
            px = QoiPixel{arg[0], arg[1], arg[2], arg[3]};
        } else if ((op & QOI_MASK_2) == QOI_OP_INDEX) {
            px = index[op];
        } else if ((op & QOI_MASK_2) == QOI_OP_DIFF) {
            // Channels wrap modulo 256. Opcode 0x7B adds 1 to red, 0 to green and 1 to blue.
            px.r = (uint8_t)(px.r + ((op >> 4) & 3) - 2);
            px.g = (uint8_t)(px.g + ((op >> 2) & 3) - 2);
            px.b = (uint8_t)(px.b + (op & 3) - 2);
        } else if ((op & QOI_MASK_2) == QOI_OP_LUMA) {
            // Red and blue move relative to green: 0xA5 with operand 0x9A gives dg = 5, so red
            // gains 6, green 5 and blue 7.
            int dg = (op & 0x3F) - 32;
            px.r = (uint8_t)(px.r + dg - 8 + ((arg[0] >> 4) & 0x0F));
            px.g = (uint8_t)(px.g + dg);
            px.b = (uint8_t)(px.b + dg - 8 + (arg[0] & 0x0F));
        } else {
            run = (op & 0x3F) + 1u;
        }
        // Runs are stored too: one at the very start puts opaque black into slot 2805 % 64 = 53.
        index[qoi_hash(px)] = px;
        // out never exceeds dest_pixels, so this cannot wrap, and a chunk that does not fit is
        // refused before any of it is written.
        if (run > dest_pixels - out) {
            return false;
        }
        for (size_t i = 0; i < run; i++, out++) {
            uint8_t* p = dest + out * 4;
            p[0] = px.b;
            p[1] = px.g;
            p[2] = px.r;
            p[3] = px.a;
        }
        *pixels = out;
    }
    return true;
}

/*
 * Turns one frame's bytes into pixels in the caller's output buffer. The render loop passes a
 * buffer through a table of steps, each returning the buffer that now holds the result, or NULL
 * when the frame's data is defective. Decoding and unpacking work between two scratch buffers; the
 * masked pixels then go straight to the caller's buffer or, with the intermediate option, to a
 * persistent canvas from which the kernel produces the output. Init must come before rendering,
 * and the file's pixel bytes must already be in buffer_a.
 */
#include "lib/anim_file/components/anim_file_img.h"

#include <stdlib.h>
#include <string.h>

#include "lib/anim_file/components/anim_file_mask.h"
#include "lib/anim_file/components/anim_file_qoi.h"
#include "lib/runtime/check/check.h"
#include "lib/toolbox/dsp/dsp.h"
#include "lib/toolbox/rle/rle.h"

#define ANIM_FILE_OUT_BYTES_PER_PIXEL 4

static void anim_file_img_buffer_alloc(AnimFileBuffer* buffer, size_t bytes) {
    buffer->data = (uint8_t*)malloc(bytes);
    buffer->max_bytes = bytes;
    buffer->filled_bytes = 0;
    buffer->content = AnimFileBufferContentUninitialized;
}

// The reset lets init allocate again and makes a second call harmless, since free ignores null.
static void anim_file_img_buffer_free(AnimFileBuffer* buffer) {
    free(buffer->data);
    *buffer = AnimFileBuffer{};
}

// A frame of the file's size with a one-pixel border.
static size_t anim_file_img_bordered_bytes(const AnimFileMeta* meta) {
    // The scratch buffers use this size too, which leaves room for Gray4's padding pixel: a 32 x
    // 16 frame unpacks to at most 513 pixels and gets 34 x 18 = 612, or 2448 bytes.
    return (meta->info.width + 2) * (meta->info.height + 2) * ANIM_FILE_OUT_BYTES_PER_PIXEL;
}

void anim_file_img_init(AnimFile* anim, void* buffer, size_t width, size_t height) {
    AnimFileImg* img = &anim->img;
    const bool intermediate = anim->options == AnimFileOptionIntermediateInternalBuffer;
    // Only the intermediate path can place the frame in an output of another size; the direct path
    // writes rows at the frame's own width.
    mavo_check(intermediate || (width == anim->meta.info.width && height == anim->meta.info.height));
    const bool some = img->buffer_a.data || img->buffer_b.data || img->buffer_persistent.data;
    // Scratch memory is made once and kept when the caller switches output buffers. The option
    // must not change afterwards, because the persistent canvas is allocated only here.
    if (!img->buffer_a.data) {
        mavo_assert(!some);
        const size_t bytes = anim_file_img_bordered_bytes(&anim->meta);
        anim_file_img_buffer_alloc(&img->buffer_a, bytes);
        anim_file_img_buffer_alloc(&img->buffer_b, bytes);
        if (intermediate) {
            anim_file_img_buffer_alloc(&img->buffer_persistent, bytes);
        }
    }
    img->cutout_w = width;
    img->cutout_h = height;
    img->buffer_cutout = AnimFileBuffer{(uint8_t*)buffer, width * height * ANIM_FILE_OUT_BYTES_PER_PIXEL, 0,
                                        AnimFileBufferContentUninitialized};
    // No offset was ever set: the frame's top-left corner at the output's, the identity kernel.
    if (!dsp_2d_kernel_is_normalized(img->cutout_kernel)) {
        img->cutout_x = 0;
        img->cutout_y = 0;
        dsp_2d_kernel_subpixel_translate(img->cutout_kernel, 0.0f, 0.0f);
    }
}

// The cutout buffer is left out because its memory belongs to the caller.
void anim_file_img_free(AnimFileImg* img) {
    anim_file_img_buffer_free(&img->buffer_a);
    anim_file_img_buffer_free(&img->buffer_b);
    anim_file_img_buffer_free(&img->buffer_persistent);
}

static AnimFileBuffer* anim_file_img_other(AnimFileImg* img, const AnimFileBuffer* buffer) {
    return buffer == &img->buffer_a ? &img->buffer_b : &img->buffer_a;
}

// The unit that RLE works in: a whole pixel, except for Gray4, where one byte holds two.
static size_t anim_file_img_block_size(AnimFileColorFormat format) {
    switch (format) {
    case AnimFileColorFormatBgr888:
        return 3;
    case AnimFileColorFormatGray4:
        return 1;
    default:
        return 4;
    }
}

static AnimFileBuffer* anim_file_img_decode(AnimFile* anim, AnimFileBuffer* in) {
    AnimFileImg* img = &anim->img;
    AnimFileBuffer* out = anim_file_img_other(img, in);
    size_t length = 0;
    switch (anim->seq.frame_hdr.joint_encoding & 0x0F) {
    case AnimFilePixelEncodingRaw:
        in->content = AnimFileBufferContentDecoded;
        return in;
    case AnimFilePixelEncodingRle:
        if (!rle_decompress(in->data, in->filled_bytes, out->data, out->max_bytes,
                            anim_file_img_block_size(anim->meta.color_format), &length)) {
            return NULL;
        }
        out->filled_bytes = length;
        out->content = AnimFileBufferContentDecoded;
        return out;
    // Frame headers with a pixel encoding above 2 are refused before rendering, so only QOI data
    // arrives here.
    default:
        if (!anim_file_qoi_decode(in->data, in->filled_bytes, out->data,
                                  out->max_bytes / ANIM_FILE_OUT_BYTES_PER_PIXEL, &length)) {
            return NULL;
        }
        out->filled_bytes = length * ANIM_FILE_OUT_BYTES_PER_PIXEL;
        // QOI yields all four channels whatever the file's colour format, so unpacking passes this
        // buffer through.
        out->content = AnimFileBufferContentFullColor;
        return out;
    }
}

static AnimFileBuffer* anim_file_img_unpack(AnimFile* anim, AnimFileBuffer* in) {
    const AnimFileColorFormat format = anim->meta.color_format;
    if (in->content == AnimFileBufferContentFullColor || format == AnimFileColorFormatBgra8888) {
        return in;
    }
    mavo_check(in->content == AnimFileBufferContentDecoded);
    const bool gray = format == AnimFileColorFormatGray4;
    // Whole pixels only, and no more than a frame holds (with Gray4's padding nibble): the rest of a file's
    // bytes are a defect of the file, not a reason to overrun the buffer.
    if (!gray && in->filled_bytes % 3 != 0) {
        return NULL;
    }
    // An odd Gray4 count is rounded up by the padding nibble: 5 pixels take 3 bytes and count as 6
    // here.
    const size_t pixels = gray ? in->filled_bytes * 2 : in->filled_bytes / 3;
    if (pixels > anim->meta.info.width * anim->meta.info.height + 1) {
        return NULL;
    }
    AnimFileBuffer* out = anim_file_img_other(&anim->img, in);
    // Cannot trigger while both scratch buffers have the bordered size, because (w + 2) x (h + 2)
    // exceeds w x h + 1; it guards against a change of that size.
    if (pixels * ANIM_FILE_OUT_BYTES_PER_PIXEL > out->max_bytes) {
        mavo_crash("Incorrectly chosen buffer size in anim_file_img_init");
    }
    uint8_t* dst = out->data;
    for (size_t i = 0; i < in->filled_bytes; i += gray ? 1 : 3) {
        const uint8_t* src = in->data + i;
        if (gray) {
            // A nibble is scaled by 16: 0xA3 becomes the grey levels 160 and 48, and the brightest
            // nibble gives 240.
            const uint8_t high = (uint8_t)((src[0] >> 4) * 16);
            const uint8_t low = (uint8_t)((src[0] & 0x0F) * 16);
            const uint8_t two[8] = {high, high, high, 255, low, low, low, 255};
            memcpy(dst, two, sizeof(two));
            dst += sizeof(two);
        } else {
            const uint8_t one[4] = {src[0], src[1], src[2], 255};
            memcpy(dst, one, sizeof(one));
            dst += sizeof(one);
        }
    }
    out->filled_bytes = pixels * ANIM_FILE_OUT_BYTES_PER_PIXEL;
    out->content = AnimFileBufferContentFullColor;
    return out;
}

// Copies the packed pixels, in order, into the runs that the mask reports. Pixels outside the runs
// are not written, so a partial frame relies on what the canvas or the caller's buffer already
// holds. A failure midway leaves the runs copied so far in place.
static AnimFileBuffer* anim_file_img_disperse(AnimFile* anim, AnimFileBuffer* in) {
    AnimFileImg* img = &anim->img;
    const bool intermediate = anim->options == AnimFileOptionIntermediateInternalBuffer;
    const size_t width = anim->meta.info.width;
    const size_t height = anim->meta.info.height;
    if (in->filled_bytes % ANIM_FILE_OUT_BYTES_PER_PIXEL != 0) {
        return NULL;
    }
    const size_t pixels = in->filled_bytes / ANIM_FILE_OUT_BYTES_PER_PIXEL;
    AnimFileBuffer* target = intermediate ? &img->buffer_persistent : &img->buffer_cutout;
    const size_t stride = intermediate ? width + 2 : width;
    // Skips the border's top row and left pixel: at width 32 the stride is 34 and the origin is
    // pixel 35, byte 140.
    uint8_t* origin = target->data + (intermediate ? stride + 1 : 0) * ANIM_FILE_OUT_BYTES_PER_PIXEL;

    AnimFileMaskIter iter;
    anim_file_mask_iter_init(&iter, anim->seq.frame_hdr.joint_encoding >> 4, anim->mask.mask_buffer,
                             anim->seq.frame_hdr.mask_length, width, height);
    size_t used = 0;
    AnimFileMaskRun run;
    AnimFileMaskNext next;
    while ((next = anim_file_mask_iter_next(&iter, &run)) == AnimFileMaskNextRun) {
        const size_t count = run.x_end - run.x_start;
        if (count > pixels - used) {
            return NULL;
        }
        memcpy(origin + (run.y * stride + run.x_start) * ANIM_FILE_OUT_BYTES_PER_PIXEL,
               in->data + used * ANIM_FILE_OUT_BYTES_PER_PIXEL, count * ANIM_FILE_OUT_BYTES_PER_PIXEL);
        used += count;
    }
    // An odd number of Gray4 pixels leaves one padding pixel over; more than that means the mask
    // and the pixel data disagree.
    const size_t spare = anim->meta.color_format == AnimFileColorFormatGray4 ? 1 : 0;
    if (next == AnimFileMaskNextError || pixels - used > spare) {
        return NULL;
    }
    // The canvas counts as full however few pixels changed, since the cut step requires the whole
    // bordered size.
    target->filled_bytes = intermediate ? target->max_bytes : width * height * ANIM_FILE_OUT_BYTES_PER_PIXEL;
    target->content = intermediate ? AnimFileBufferContentDispersed : AnimFileBufferContentCut;
    return target;
}

static AnimFileBuffer* anim_file_img_cut(AnimFile* anim, AnimFileBuffer* in) {
    AnimFileImg* img = &anim->img;
    if (anim->options != AnimFileOptionIntermediateInternalBuffer) {
        mavo_check(in->content == AnimFileBufferContentCut);
        return in;
    }
    const size_t width = anim->meta.info.width;
    const size_t height = anim->meta.info.height;
    mavo_check(in->content == AnimFileBufferContentDispersed);
    mavo_check(in->filled_bytes == anim_file_img_bordered_bytes(&anim->meta));
    // The view starts inside the border while its stride still counts it, so one border pixel lies
    // on every side of the frame, as far as a 3 x 3 kernel reaches from an edge pixel.
    DspImageBuffer src = {in->data + (width + 2 + 1) * ANIM_FILE_OUT_BYTES_PER_PIXEL, width, width + 2,
                          height, ANIM_FILE_OUT_BYTES_PER_PIXEL};
    DspImageBuffer dst = {img->buffer_cutout.data, img->cutout_w, img->cutout_w, img->cutout_h,
                          ANIM_FILE_OUT_BYTES_PER_PIXEL};
    dsp_2d_kernel_apply(&src, &dst, img->cutout_kernel, img->cutout_x, img->cutout_y);
    img->buffer_cutout.content = AnimFileBufferContentCut;
    img->buffer_cutout.filled_bytes = img->cutout_w * img->cutout_h * ANIM_FILE_OUT_BYTES_PER_PIXEL;
    return &img->buffer_cutout;
}

typedef AnimFileBuffer* (*AnimFileImgStep)(AnimFile* anim, AnimFileBuffer* in);

static const AnimFileImgStep ANIM_FILE_IMG_STEPS[] = {
    anim_file_img_decode,
    anim_file_img_unpack,
    anim_file_img_disperse,
    anim_file_img_cut,
};

// In intermediate mode a false result leaves the output untouched, because only the last step
// writes there; in direct mode some runs may already have been written.
bool anim_file_img_render(AnimFile* anim) {
    mavo_check(anim);
    AnimFileImg* img = &anim->img;
    mavo_check(img->buffer_cutout.data);
    mavo_check(img->buffer_a.content == AnimFileBufferContentFromFile);
    AnimFileBuffer* buffer = &img->buffer_a;
    for (size_t i = 0; i < sizeof(ANIM_FILE_IMG_STEPS) / sizeof(ANIM_FILE_IMG_STEPS[0]); i++) {
        buffer = ANIM_FILE_IMG_STEPS[i](anim, buffer);
        if (!buffer) {
            return false;
        }
    }
    mavo_check(buffer == &img->buffer_cutout && buffer->content == AnimFileBufferContentCut);
    return true;
}

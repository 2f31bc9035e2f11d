/*
 * Plays the file frame by frame. A step decides which frame is due, has it rendered and returns
 * flags about it; rendering reads the frame header, mask and pixel bytes in file order and hands
 * them to the image pipeline. Within a range, the place of the next frame follows from the lengths
 * in the loaded frame's header, so frames are reached one after another.
 */
#include "lib/anim_file/components/anim_file_seq.h"

#include "lib/anim_file/components/anim_file_img.h"
#include "lib/anim_file/components/anim_file_start.h"
#include "lib/runtime/check/check.h"

#define ANIM_FILE_MASK_ENCODING_MAX 4
#define ANIM_FILE_PIXEL_ENCODING_MAX 2

static uint32_t anim_file_seq_mask_bytes(uint16_t mask_length) {
    return (mask_length + 7u) / 8u;
}

static bool anim_file_seq_header_valid(const AnimFile* anim, const AnimFileFrameHeader* header) {
    const uint8_t mask_encoding = header->joint_encoding >> 4;
    const uint8_t pixel_encoding = header->joint_encoding & 0x0F;
    if (mask_encoding > ANIM_FILE_MASK_ENCODING_MAX || pixel_encoding > ANIM_FILE_PIXEL_ENCODING_MAX) {
        return false;
    }
    // The two full encodings must declare no mask bits; the others may not exceed the maximum the
    // file's header gives.
    if (mask_encoding <= AnimFileMaskEncodingFullyWhite
            ? header->mask_length != 0
            : header->mask_length > anim->meta.header.max_mask_length) {
        return false;
    }
    // That maximum covers compressed frames only; raw ones are held to the size of buffer_a when
    // they are read.
    return pixel_encoding == AnimFilePixelEncodingRaw ||
           header->pixel_length <= anim->meta.header.max_pixel_length;
}

bool anim_file_seq_render_frame(AnimFile* anim, uint32_t offset) {
    mavo_check(anim);
    AnimFileBuffer* pixels = &anim->img.buffer_a;
    mavo_check(pixels->data);
    // The header is kept only with its frame's data: a frame that could not be read leaves the last one's.
    AnimFileFrameHeader header;
    if (!storage_file_seek(anim->file, offset, true) ||
        storage_file_read(anim->file, &header, sizeof(header)) != sizeof(header) ||
        !anim_file_seq_header_valid(anim, &header)) {
        anim_file_log_error();
        return false;
    }
    const uint32_t mask_bytes = anim_file_seq_mask_bytes(header.mask_length);
    if (mask_bytes > 0 && storage_file_read(anim->file, anim->mask.mask_buffer, mask_bytes) != mask_bytes) {
        anim_file_log_error();
        return false;
    }
    if (header.pixel_length > pixels->max_bytes ||
        (header.pixel_length > 0 &&
         storage_file_read(anim->file, pixels->data, header.pixel_length) != header.pixel_length)) {
        anim_file_log_error();
        return false;
    }
    pixels->filled_bytes = header.pixel_length;
    pixels->content = AnimFileBufferContentFromFile;
    anim->seq.frame_hdr = header;
    // Set before rendering, so a frame that fails to decode counts as loaded and the next step
    // moves past it, while one that could not be read is requested again.
    anim->seq.loaded_frame_offset = offset;
    if (!anim_file_img_render(anim)) {
        anim_file_log_error();
        return false;
    }
    return true;
}

// After the last frame of the range: the queued range, the range again, or the end.
static bool anim_file_seq_range_end(AnimFile* anim) {
    AnimFileStart* start = &anim->start;
    // A queued range wins over looping, so a looping range gives way at the end of its current
    // pass.
    if (start->is_pending) {
        const AnimFileRange pending = start->pending;
        anim_file_start_activate(anim, &pending);
        return true;
    }
    if (start->active.flags & AnimFilePlayFlagLoop) {
        anim->seq.frame_idx = start->active.start;
        anim->seq.last_frame_idx = start->active.end;
        anim->seq.requested_frame_offset = start->active.start_offset;
        anim->seq.external_flags |= AnimFileFrameFlagLooping;
        return true;
    }
    return false;
}

static uint32_t anim_file_seq_take_external(AnimFileSeq* seq) {
    const uint32_t flags = seq->external_flags;
    seq->external_flags = 0;
    return flags;
}

uint32_t anim_file_seq_step(AnimFile* anim) {
    mavo_check(anim);
    AnimFileSeq* seq = &anim->seq;
    if (seq->loaded_frame_offset == seq->requested_frame_offset) {
        if (seq->frame_idx != seq->last_frame_idx) {
            seq->frame_idx++;
            // 100 mask bits and 200 pixel bytes move the offset by 5 + 13 + 200 = 218.
            seq->requested_frame_offset += (uint32_t)sizeof(AnimFileFrameHeader) +
                                           anim_file_seq_mask_bytes(seq->frame_hdr.mask_length) +
                                           seq->frame_hdr.pixel_length;
        } else if (!anim_file_seq_range_end(anim)) {
            // Neither index nor offset has moved, so another step reports the end again unless a
            // range has been queued by then.
            return anim_file_seq_take_external(seq) | AnimFileFrameFlagFinished;
        }
    }
    if (!anim_file_seq_render_frame(anim, seq->requested_frame_offset)) {
        // The external flags are not taken here, so a loop mark set in this step is kept for a
        // later one.
        return AnimFileFrameFlagError;
    }
    uint32_t flags = anim_file_seq_take_external(seq);
    if (seq->frame_idx == seq->last_frame_idx) {
        flags |= AnimFileFrameFlagLast;
    }
    return flags;
}

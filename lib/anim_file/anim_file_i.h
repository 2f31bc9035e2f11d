/*
 * Types for the file's layout and for the state an open animation carries between calls. The
 * packed records match the file byte for byte: a header, the section records, then the frames,
 * each made of a frame header, its mask bytes and its pixel bytes. Loading fills meta, stepping
 * chooses a frame through start and seq, and rendering turns that frame's bytes into pixels
 * through mask and img. All of this state hangs off one AnimFile.
 */
#pragma once
// The reader's state, shared by its components.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "applications/services/storage/storage.h"
#include "lib/anim_file/anim_file.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ANIM_FILE_TAG "AnimFile"
// Compared as exactly 8 bytes; the literal's closing NUL is not part of the file's header.
#define ANIM_FILE_SIGNATURE "bicycle1"
#define ANIM_FILE_SIGNATURE_LENGTH 8

typedef enum {
    AnimFileColorFormatBgr888 = 0,
    AnimFileColorFormatGray4 = 1,
    AnimFileColorFormatBgra8888 = 2,
} AnimFileColorFormat;

// Black pixels are absent from the frame's data and white ones are present. The two full encodings
// carry no mask bits.
typedef enum {
    AnimFileMaskEncodingFullyBlack = 0,
    AnimFileMaskEncodingFullyWhite = 1,
    AnimFileMaskEncodingRleFirstBlack = 2,
    AnimFileMaskEncodingRleFirstWhite = 3,
    AnimFileMaskEncodingBitmap = 4,
} AnimFileMaskEncoding;

typedef enum {
    AnimFilePixelEncodingRaw = 0,
    AnimFilePixelEncodingRle = 1,
    AnimFilePixelEncodingQoiLike = 2,
} AnimFilePixelEncoding;

typedef struct __attribute__((packed)) {
    char signature[ANIM_FILE_SIGNATURE_LENGTH];
    uint8_t flags;
    uint8_t width;
    uint8_t height;
    uint8_t color_format;
    uint16_t max_mask_length;  // bits
    uint16_t max_pixel_length; // bytes, of compressed frames
    uint8_t fps;
    uint8_t _unused;
    uint32_t sections_chunk_length;
    uint32_t frames_chunk_length;
    uint32_t section_count;
    uint32_t frame_count;
} AnimFileHeader;
static_assert(sizeof(AnimFileHeader) == 34, "the file's header is 34 bytes");

// A section record's fixed part; the NUL-terminated name follows.
typedef struct __attribute__((packed)) {
    uint32_t start;
    // Inclusive: a section of 10 frames that starts at 0 ends at 9.
    uint32_t end;
    // Counted from the start of the file, not from the start of the frames chunk.
    uint32_t frame_offs;
} AnimFileSectionHeader;
static_assert(sizeof(AnimFileSectionHeader) == 12, "a section record begins with 12 bytes");

typedef struct __attribute__((packed)) {
    uint8_t joint_encoding; // mask encoding in the high nibble, pixel encoding in the low one
    uint16_t mask_length;   // bits
    uint16_t pixel_length;  // bytes
} AnimFileFrameHeader;
static_assert(sizeof(AnimFileFrameHeader) == 5, "a frame header is 5 bytes");

typedef struct {
    AnimFileHeader header;
    AnimFileInfo info;
    uint8_t* sections;
    AnimFileColorFormat color_format;
} AnimFileMeta;

// How far a buffer's bytes have come through the pipeline. Steps use it to see that their work is
// already done or that their input is in the wrong state.
typedef enum {
    AnimFileBufferContentUninitialized = 0,
    AnimFileBufferContentFromFile = 1,
    AnimFileBufferContentDecoded = 2,
    AnimFileBufferContentFullColor = 3,
    AnimFileBufferContentDispersed = 4,
    AnimFileBufferContentCut = 5,
} AnimFileBufferContent;

typedef struct {
    uint8_t* data;
    size_t max_bytes;
    size_t filled_bytes;
    AnimFileBufferContent content;
} AnimFileBuffer;

typedef struct {
    AnimFileBuffer buffer_a;
    AnimFileBuffer buffer_b;
    AnimFileBuffer buffer_persistent;
    AnimFileBuffer buffer_cutout;
    size_t cutout_w;
    size_t cutout_h;
    int cutout_x;
    int cutout_y;
    float cutout_kernel[3][3];
} AnimFileImg;

typedef struct {
    // When the two offsets are equal, the wanted frame is loaded and the next step advances; when
    // they differ, it loads the requested one first.
    uint32_t requested_frame_offset;
    uint32_t loaded_frame_offset;
    AnimFileFrameHeader frame_hdr;
    size_t frame_idx;
    size_t last_frame_idx;
    // Held until a step hands them out, then cleared.
    uint32_t external_flags;
} AnimFileSeq;

typedef struct {
    size_t start;
    size_t end;
    uint32_t start_offset;
    uint32_t flags; // AnimFilePlayFlag bits
} AnimFileRange;

typedef struct {
    AnimFileRange active;
    AnimFileRange pending;
    bool is_pending;
} AnimFileStart;

typedef struct {
    uint8_t* mask_buffer;
} AnimFileMask;

struct AnimFile {
    File* file;
    AnimFileOption options;
    AnimFileMeta meta;
    AnimFileImg img;
    AnimFileSeq seq;
    AnimFileStart start;
    AnimFileMask mask;
};

// Every file defect is reported with the one line.
void anim_file_log_error(void);

#ifdef __cplusplus
}
#endif

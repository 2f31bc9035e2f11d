/*
 * Opens an animation file and accepts it only if its structure holds together. The header is read
 * first and checked against the real file size, because its lengths decide how much is allocated
 * and where the frames begin. The sections chunk is then read from the position right behind the
 * header and walked by the exported iterator, which needs a nonempty chunk that ends in a NUL. The
 * public info is filled only after every check has passed.
 */
#include "lib/anim_file/components/anim_file_load.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"

#define ANIM_FILE_DEFAULT_SECTION "default"

// With a single section named "default" the chunk takes 12 + 8 = 20 bytes, so the frames start at
// 34 + 20 = 54.
uint32_t anim_file_load_frames_offset(const AnimFileMeta* meta) {
    return (uint32_t)sizeof(AnimFileHeader) + meta->header.sections_chunk_length;
}

// The section passed to the visitor lives only for that call, but its name points into
// meta->sections and stays valid as long as that memory does.
bool anim_file_load_sections_iterate(const AnimFileMeta* meta, AnimFileSectionVisitor visitor,
                                     void* context) {
    mavo_check(meta && meta->sections && visitor);
    const size_t length = meta->header.sections_chunk_length;
    size_t offset = 0;
    size_t index = 0;
    // The chunk ends in a NUL, so every name ends inside it.
    while (length - offset >= sizeof(AnimFileSectionHeader) + 1) {
        if (index == meta->header.section_count) {
            return false;
        }
        AnimFileSectionHeader record;
        // Names of varying length leave records at any alignment, so the fixed part is copied out
        // instead of being read in place.
        memcpy(&record, meta->sections + offset, sizeof(record));
        AnimFileSection section = {record.start, record.end, record.frame_offs,
                                   (const char*)meta->sections + offset + sizeof(record)};
        visitor(&section, context);
        offset += sizeof(record) + strlen(section.name) + 1;
        index++;
    }
    return true;
}

static bool anim_file_load_header_valid(const AnimFileHeader* header, uint64_t file_size) {
    if (memcmp(header->signature, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH) != 0) {
        return false;
    }
    if (header->color_format > AnimFileColorFormatBgra8888 || header->flags != 0) {
        return false;
    }
    if (header->section_count == 0 || header->frame_count == 0) {
        return false;
    }
    // Mask positions are divided by the width; an empty frame has nothing to show.
    if (header->width == 0 || header->height == 0) {
        return false;
    }
    // Offsets are 32 bits wide.
    if (file_size >= ((uint64_t)1 << 32)) {
        return false;
    }
    // Added in 64 bits, because the sum of two 32-bit lengths could wrap and match a much smaller
    // file. Equality with the file size also proves that the frames offset fits in 32 bits.
    uint64_t expected =
        (uint64_t)sizeof(AnimFileHeader) + header->sections_chunk_length + header->frames_chunk_length;
    return file_size == expected;
}

typedef struct {
    bool seen;
    AnimFileSection first;
} AnimFileFirstSection;

static void anim_file_load_take_first(const AnimFileSection* section, void* context) {
    AnimFileFirstSection* first = (AnimFileFirstSection*)context;
    // The iterator cannot be stopped early, so later records are ignored here. Walking them all
    // still exposes a chunk with more records than the header counts.
    if (!first->seen) {
        first->seen = true;
        first->first = *section;
    }
}

// The first section is "default" and covers every frame from the first one on.
static bool anim_file_load_sections_valid(const AnimFileMeta* meta) {
    const size_t length = meta->header.sections_chunk_length;
    if (meta->sections[length - 1] != 0) {
        return false;
    }
    AnimFileFirstSection first = {};
    if (!anim_file_load_sections_iterate(meta, anim_file_load_take_first, &first) || !first.seen) {
        return false;
    }
    // The end is inclusive, and the subtraction cannot wrap because the header check refused a
    // frame count of 0.
    return strcmp(first.first.name, ANIM_FILE_DEFAULT_SECTION) == 0 && first.first.start == 0 &&
           first.first.end == meta->header.frame_count - 1 &&
           first.first.frame_offs == anim_file_load_frames_offset(meta);
}

static bool anim_file_load_read(AnimFile* anim) {
    AnimFileMeta* meta = &anim->meta;
    if (!storage_file_seek(anim->file, 0, true) ||
        storage_file_read(anim->file, &meta->header, sizeof(meta->header)) != sizeof(meta->header)) {
        return false;
    }
    if (!anim_file_load_header_valid(&meta->header, storage_file_size(anim->file))) {
        return false;
    }
    const uint32_t length = meta->header.sections_chunk_length;
    // The sections check reads the byte at length - 1, which an empty chunk does not have.
    if (length == 0) {
        return false;
    }
    meta->sections = (uint8_t*)malloc(length);
    if (storage_file_read(anim->file, meta->sections, length) != length) {
        return false;
    }
    return anim_file_load_sections_valid(meta);
}

bool anim_file_load_open(AnimFile* anim, const char* path) {
    mavo_check(anim && path);
    if (!storage_file_open(anim->file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        anim_file_log_error();
        return false;
    }
    if (!anim_file_load_read(anim)) {
        anim_file_log_error();
        storage_file_close(anim->file);
        return false;
    }
    AnimFileMeta* meta = &anim->meta;
    meta->info.width = meta->header.width;
    meta->info.height = meta->header.height;
    meta->info.fps = meta->header.fps;
    meta->info.frames = meta->header.frame_count;
    meta->color_format = (AnimFileColorFormat)meta->header.color_format;
    return true;
}

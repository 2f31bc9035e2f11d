#pragma once
// Opening: the header, the file size and the sections chunk, each checked before use.

#include <stdbool.h>

#include "lib/anim_file/anim_file_i.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t start;
    uint32_t end;
    uint32_t frame_offs;
    const char* name; // inside the sections chunk
} AnimFileSection;

typedef void (*AnimFileSectionVisitor)(const AnimFileSection* section, void* context);

// Opens path and reads the header and the sections into meta; false on any defect, with the file closed.
bool anim_file_load_open(AnimFile* anim, const char* path);
// Visits the section records in file order; false when the chunk holds more records than the header counts.
bool anim_file_load_sections_iterate(const AnimFileMeta* meta, AnimFileSectionVisitor visitor, void* context);
// Offset of the first frame's header.
uint32_t anim_file_load_frames_offset(const AnimFileMeta* meta);

#ifdef __cplusplus
}
#endif

/*
 * Opens an animation, selects a named section and advances it one step per call, leaving parsing,
 * sequencing and pixel setup to its components. All of them work on one AnimFile, which owns the
 * storage file, the section data and the mask buffer. Choosing a section sets the range that later
 * steps play.
 */
#include "lib/anim_file/anim_file.h"

#include <stdlib.h>
#include <string.h>

#include "lib/anim_file/anim_file_i.h"
#include "lib/anim_file/components/anim_file_img.h"
#include "lib/anim_file/components/anim_file_load.h"
#include "lib/anim_file/components/anim_file_seq.h"
#include "lib/anim_file/components/anim_file_start.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

void anim_file_log_error(void) {
    mavo_log_print_format(MavoLogLevelError, ANIM_FILE_TAG,
                          "Error! Enable ANIM_FILE_DETAILED_ERRORS for detail");
}

AnimFile* anim_file_alloc(Storage* storage, const char* path, AnimFileOption options) {
    mavo_check(storage);
    mavo_check(path);
    mavo_check(options <= AnimFileOptionIntermediateInternalBuffer);
    AnimFile* anim = (AnimFile*)calloc(1, sizeof(AnimFile));
    anim->options = options;
    anim->file = storage_file_alloc(storage);
    // Only the file and perhaps the section data exist at this point, so they are released by
    // hand; calloc left meta.sections null, which free accepts.
    if (!anim_file_load_open(anim, path)) {
        storage_file_free(anim->file);
        free(anim->meta.sections);
        free(anim);
        return NULL;
    }
    if (!anim_file_set_section(anim, AnimFilePlayFlagNone, "default")) {
        anim_file_log_error();
        anim_file_free(anim);
        return NULL;
    }
    const uint16_t max_mask_length = anim->meta.header.max_mask_length;
    if (max_mask_length > 0) {
        // Rounds a length in bits up to whole bytes: 13 gives (13 + 7) / 8 = 2.
        anim->mask.mask_buffer = (uint8_t*)malloc((max_mask_length + 7u) / 8u);
    }
    return anim;
}

void anim_file_free(AnimFile* anim) {
    mavo_check(anim);
    anim_file_img_free(&anim->img);
    free(anim->mask.mask_buffer);
    storage_file_free(anim->file);
    free(anim->meta.sections);
    free(anim);
}

AnimFileInfo anim_file_info(const AnimFile* anim) {
    mavo_check(anim);
    return anim->meta.info;
}

void anim_file_set_out_buf(AnimFile* anim, size_t width, size_t height, void* buffer) {
    mavo_check(anim);
    mavo_check(buffer);
    anim_file_img_init(anim, buffer, width, height);
}

typedef struct {
    const char* name;
    bool found;
    AnimFileSection section;
} AnimFileSectionSearch;

// Called for each section; a later match overwrites an earlier one, so iteration is not cut short.
// The section is copied by value into the search.
static void anim_file_section_match(const AnimFileSection* section, void* context) {
    AnimFileSectionSearch* search = (AnimFileSectionSearch*)context;
    if (strcmp(section->name, search->name) == 0) {
        search->found = true;
        search->section = *section;
    }
}

bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name) {
    mavo_check(anim);
    mavo_check(name);
    AnimFileSectionSearch search = {name, false, {}};
    if (!anim_file_load_sections_iterate(&anim->meta, anim_file_section_match, &search) || !search.found) {
        return false;
    }
    // A range that runs backwards or past the last frame would step through offsets that hold no frames.
    const AnimFileSection* section = &search.section;
    // Both ends are inclusive and count from 0: with 10 frames, 3 to 9 passes, 3 to 10 fails, and
    // 4 to 4 is a valid single frame. A rejected range leaves the current playback untouched.
    if (section->start > section->end || section->end >= anim->meta.header.frame_count) {
        return false;
    }
    anim_file_start_set_precomputed(anim, section, flags);
    return true;
}

AnimFileFrameInfo anim_file_frame(AnimFile* anim) {
    mavo_check(anim);
    // The step must run before seq.frame_idx is read, so that the index and flags describe the
    // same step.
    const uint32_t flags = anim_file_seq_step(anim);
    return AnimFileFrameInfo{flags, anim->seq.frame_idx};
}

#pragma once
// Reader of ".anim" files: small frames at a fixed rate, named sections of frames, and per frame a change
// mask plus the changed pixels in one of three encodings. Each anim_file_frame decodes the next frame of the
// active section into the caller's BGRA8888 buffer. File defects are logged and returned (a null reader, an
// error flag on a frame); misuse is fatal.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "applications/services/storage/storage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimFile AnimFile;

typedef enum {
    AnimFileOptionNone = 0,
    // Frames are kept whole in a buffer of the reader's, so the output may be smaller than a frame.
    AnimFileOptionIntermediateInternalBuffer = 1,
} AnimFileOption;

typedef enum {
    AnimFilePlayFlagNone = 0,
    // Switch once the active section has shown its last frame.
    AnimFilePlayFlagFinishCurrent = 1,
    AnimFilePlayFlagLoop = 2,
} AnimFilePlayFlag;

typedef enum {
    AnimFileFrameFlagNone = 0,
    AnimFileFrameFlagError = 1,
    AnimFileFrameFlagLast = 2,
    AnimFileFrameFlagFinished = 4,
    AnimFileFrameFlagLooping = 8,
    AnimFileFrameFlagSwitchToRequested = 16,
    AnimFileFrameFlagNoChange = 32,
} AnimFileFrameFlag;

typedef struct {
    size_t width;
    size_t height;
    size_t fps;
    size_t frames;
} AnimFileInfo;

typedef struct {
    uint32_t flags; // AnimFileFrameFlag bits
    size_t index;   // the frame the output shows after the step
} AnimFileFrameInfo;

// Opens and checks the file; null when it cannot be read or is not a valid animation. Plays "default" once.
AnimFile* anim_file_alloc(Storage* storage, const char* path, AnimFileOption options);
// Frees the reader and all it allocated; the output buffer stays the caller's.
void anim_file_free(AnimFile* anim);
AnimFileInfo anim_file_info(const AnimFile* anim);
// The width x height x 4 bytes that receive the frames. A size other than the file's needs the intermediate
// option; the frame's top-left part is shown.
void anim_file_set_out_buf(AnimFile* anim, size_t width, size_t height, void* buffer);
// Plays the section of that name (the last one of the name); false when there is none or the sections do not
// parse.
bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name);
// Decodes one step into the output buffer.
AnimFileFrameInfo anim_file_frame(AnimFile* anim);

#ifdef __cplusplus
}
#endif

#pragma once
// Which range of frames plays: the active one, and one queued behind it until the active one ends.

#include "lib/anim_file/anim_file_i.h"
#include "lib/anim_file/components/anim_file_load.h"

#ifdef __cplusplus
extern "C" {
#endif

// Plays the section's frames with the flags (AnimFilePlayFlag bits).
void anim_file_start_set_precomputed(AnimFile* anim, const AnimFileSection* section, uint32_t flags);
// Queues the range when it asks to let the active one finish and that one is not on its last frame;
// otherwise makes it active.
void anim_file_start_set_requested(AnimFile* anim, const AnimFileRange* range);
// Makes the range active at once, from its first frame.
void anim_file_start_activate(AnimFile* anim, const AnimFileRange* range);

#ifdef __cplusplus
}
#endif

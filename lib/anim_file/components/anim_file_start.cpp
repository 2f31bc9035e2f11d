/*
 * Chooses which frame range plays. A request either becomes active at once or waits in the single
 * pending slot, and activation copies the range's bounds and first offset into the sequencer's
 * state.
 */
#include "lib/anim_file/components/anim_file_start.h"

#include "lib/runtime/check/check.h"

void anim_file_start_activate(AnimFile* anim, const AnimFileRange* range) {
    mavo_check(anim && range);
    anim->start.active = *range;
    // Drops any queued range, so an older request cannot follow this one.
    anim->start.is_pending = false;
    anim->seq.frame_idx = range->start;
    anim->seq.last_frame_idx = range->end;
    anim->seq.requested_frame_offset = range->start_offset;
    anim->seq.external_flags |= AnimFileFrameFlagSwitchToRequested;
}

void anim_file_start_set_requested(AnimFile* anim, const AnimFileRange* range) {
    mavo_check(anim && range);
    // With an active end of 9, frame 5 queues the range, replacing one already queued; frame 9
    // activates it.
    if ((range->flags & AnimFilePlayFlagFinishCurrent) && anim->seq.frame_idx != anim->start.active.end) {
        anim->start.pending = *range;
        anim->start.is_pending = true;
        return;
    }
    anim_file_start_activate(anim, range);
}

void anim_file_start_set_precomputed(AnimFile* anim, const AnimFileSection* section, uint32_t flags) {
    mavo_check(anim && section);
    const AnimFileRange range = {section->start, section->end, section->frame_offs, flags};
    anim_file_start_set_requested(anim, &range);
}

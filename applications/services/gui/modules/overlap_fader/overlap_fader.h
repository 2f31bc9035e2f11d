#pragma once
// A black gradient strip placed just outside one side of a target, opaque at the target's edge and clear
// away from it, so that content sliding past the target fades out. It follows the target when a layout
// above the target places it later.

#include "applications/services/gui/modules/widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlapFader OverlapFader;

typedef enum {
    OverlapFaderSideLeft = 0,
    OverlapFaderSideRight = 1,
    OverlapFaderSideTop = 2,
    OverlapFaderSideBottom = 3,
} OverlapFaderSide;

extern const lv_obj_class_t overlap_fader_class;

OverlapFader* overlap_fader_alloc(Widget* parent);
Widget* overlap_fader_get_base(OverlapFader* fader);
void overlap_fader_align_to(OverlapFader* fader, Widget* target, OverlapFaderSide side);
// Aligns to the target again; nothing without one.
void overlap_fader_realign(OverlapFader* fader);

#ifdef __cplusplus
}
#endif

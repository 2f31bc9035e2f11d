#pragma once
// Plays an animation file (".anim", read through the storage service) on a canvas the size of what is
// visible of it. A loaded file plays its "default" section in a loop until paused, until a section that does
// not loop has finished, or until the source changes. A file that cannot be loaded shows the load-error icon.

#include "applications/services/gui/modules/widget/widget.h"
#include "lib/anim_file/anim_file.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimPlayer AnimPlayer;

typedef enum {
    AnimPlayerOptionNone = 0,
    // Passed to the reader: frames are kept whole, so the player may show less than a frame.
    AnimPlayerOptionIntermediateInternalBuffer = 1,
} AnimPlayerOption;

// After every decoded frame, on the GUI thread.
typedef void (*AnimPlayerFrameCallback)(AnimPlayer* player, const AnimFileFrameInfo* frame, void* context);

extern const lv_obj_class_t anim_player_class;

AnimPlayer* anim_player_alloc(Widget* parent);
Widget* anim_player_get_base(AnimPlayer* player);
bool anim_player_set_source(AnimPlayer* player, const char* file_path);
// True when a file is loaded. The same path again changes nothing; null unloads.
bool anim_player_set_source_ex(AnimPlayer* player, const char* file_path, AnimPlayerOption option);
// False when no file is loaded or it has no such section.
bool anim_player_set_section(AnimPlayer* player, AnimFilePlayFlag flags, const char* name);
// Both false when no file is loaded. Start shows the next frame at the toolkit's next pass.
bool anim_player_start(AnimPlayer* player);
bool anim_player_pause(AnimPlayer* player);
void anim_player_set_frame_callback(AnimPlayer* player, AnimPlayerFrameCallback callback, void* context);

#ifdef __cplusplus
}
#endif

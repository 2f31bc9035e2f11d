#pragma once
// A title card for the front display: an animated icon and a title side by side, centred, over a wave
// animation that, once started, nods the icon and the title down and up again and then hides.

#include "applications/services/gui/modules/anim_player/anim_player.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimTitleCard AnimTitleCard;

extern const lv_obj_class_t anim_title_card_class;
extern const lv_obj_class_t anim_title_card_label_class;

#define ANIM_TITLE_CARD_WAVE_PATH "/ext/apps_assets/shared/animations/wave_invitation_72x16.anim"

AnimTitleCard* anim_title_card_alloc(Widget* parent);
Widget* anim_title_card_get_base(AnimTitleCard* card);
void anim_title_card_set_title(AnimTitleCard* card, const char* title);
// False, showing the load-error icon, when the file cannot be loaded.
bool anim_title_card_set_icon(AnimTitleCard* card, const char* anim_path);
// Shows the wave and plays it once from its start.
void anim_title_card_wave(AnimTitleCard* card);

#ifdef __cplusplus
}
#endif

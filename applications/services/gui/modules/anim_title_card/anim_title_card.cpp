/*
 * Lays out an icon and a title in a centred row and keeps a wave animation beside them, outside
 * the row and hidden. anim_title_card_wave shows the wave player and starts it; from then on that
 * player's frame callback drives the card, turning each frame's index into an offset for the icon
 * and the title. The frame flagged as finished hides and pauses the wave again.
 */
#include "applications/services/gui/modules/anim_title_card/anim_title_card.h"

#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"

// base has to stay first, because the same pointer is used as an lv_obj_t, a Widget and an
// AnimTitleCard.
struct AnimTitleCard {
    Widget base;
    AnimPlayer* background_anim;
    AnimPlayer* icon_anim;
    lv_obj_t* title_label;
};

// How far down the icon and the title sit at each frame of the wave; later frames leave them in place.
static const int8_t ANIM_TITLE_CARD_NOD[30] = {
    // clang-format off
    0, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1,
    // clang-format on
};

const lv_obj_class_t anim_title_card_label_class = {
    .base_class = &lv_label_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "anim-title-card-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// Moves obj down by offset without changing the room the row gives it.
static void anim_title_card_shift(lv_obj_t* obj, int32_t offset) {
    // Opposite margins add up to zero: an offset of 2 gives 2 above and -2 below, so the row
    // centres the same height but places the object 2 pixels lower.
    lv_obj_set_style_margin_top(obj, offset, LV_PART_MAIN);
    lv_obj_set_style_margin_bottom(obj, -offset, LV_PART_MAIN);
}

static void anim_title_card_wave_frame(AnimPlayer* player, const AnimFileFrameInfo* frame, void* context) {
    AnimTitleCard* card = (AnimTitleCard*)context;
    // The entries are one byte each, so sizeof is also their count. Frame 6 gives 2 pixels, frame
    // 24 gives 1, and frame 30 or later gives 0.
    int32_t offset = frame->index < sizeof(ANIM_TITLE_CARD_NOD) ? ANIM_TITLE_CARD_NOD[frame->index] : 0;
    anim_title_card_shift((lv_obj_t*)card->icon_anim, offset);
    anim_title_card_shift(card->title_label, offset);
    if (frame->flags & AnimFileFrameFlagFinished) {
        lv_obj_add_flag((lv_obj_t*)player, LV_OBJ_FLAG_HIDDEN);
        anim_player_pause(player);
    }
}

static void anim_title_card_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    AnimTitleCard* card = (AnimTitleCard*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    card->icon_anim = anim_player_alloc(&card->base);
    // The second call runs the label's constructors, so the colour and the text can be set only
    // after it.
    card->title_label = lv_obj_class_create_obj(&anim_title_card_label_class, obj);
    lv_obj_class_init_obj(card->title_label);
    lv_obj_set_style_text_color(card->title_label, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text(card->title_label, "");

    card->background_anim = anim_player_alloc(&card->base);
    lv_obj_t* background = (lv_obj_t*)card->background_anim;
    // Without this flag the wave would take a place in the row and push the icon and the title
    // aside.
    lv_obj_add_flag(background, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_add_flag(background, LV_OBJ_FLAG_HIDDEN);
    // The callback moves icon_anim and title_label, so it is registered only once both exist.
    anim_player_set_frame_callback(card->background_anim, anim_title_card_wave_frame, card);
    anim_player_set_source(card->background_anim, ANIM_TITLE_CARD_WAVE_PATH);
    // A loaded file starts to loop by itself; the pause holds it until anim_title_card_wave.
    anim_player_pause(card->background_anim);
}

const lv_obj_class_t anim_title_card_class = {
    .base_class = &widget_class,
    .constructor_cb = anim_title_card_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-anim-title-card",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(AnimTitleCard),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

AnimTitleCard* anim_title_card_alloc(Widget* parent) {
    return (AnimTitleCard*)widget_create(&anim_title_card_class, parent);
}

Widget* anim_title_card_get_base(AnimTitleCard* card) {
    mavo_check(card);
    return &card->base;
}

void anim_title_card_set_title(AnimTitleCard* card, const char* title) {
    mavo_check(card);
    mavo_check(title);
    lv_label_set_text(card->title_label, title);
}

bool anim_title_card_set_icon(AnimTitleCard* card, const char* anim_path) {
    mavo_check(card);
    return anim_player_set_source(card->icon_anim, anim_path);
}

void anim_title_card_wave(AnimTitleCard* card) {
    mavo_check(card);
    lv_obj_remove_flag((lv_obj_t*)card->background_anim, LV_OBJ_FLAG_HIDDEN);
    // No play flags, so that the section comes to an end: the finished frame is what makes the
    // callback hide the player.
    anim_player_set_section(card->background_anim, AnimFilePlayFlagNone, "default");
    anim_player_start(card->background_anim);
}

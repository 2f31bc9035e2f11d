/*
 * Plays an animation file on a canvas inside a widget. Setting a source opens the file, sizes the
 * canvas, gives the file the canvas buffer as its output, selects the looping section "default"
 * and starts a toolkit timer. Each tick then fetches a frame, marks the canvas for redrawing and
 * informs the frame callback. The timer may run only while a file is open, so unloading pauses it
 * and start refuses without a file.
 */
#include "applications/services/gui/modules/anim_player/anim_player.h"

#include <stdlib.h>
#include <string.h>

#include "applications/services/gui/modules/icons/icons.h"
#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"

struct AnimPlayer {
    // Has to stay the first member: the code casts the same pointer between lv_obj_t, Widget and
    // AnimPlayer.
    Widget base;
    lv_obj_t* canvas;
    uint8_t* canvas_buf; // ARGB8888
    size_t canvas_w;
    size_t canvas_h;
    lv_timer_t* timer;
    char* file_path;
    Storage* storage;
    AnimFile* file;
    AnimPlayerFrameCallback frame_cb;
    void* frame_cb_context;
};

static void anim_player_tick(lv_timer_t* timer) {
    AnimPlayer* player = (AnimPlayer*)lv_timer_get_user_data(timer);
    mavo_check(player->file);
    AnimFileFrameInfo frame = anim_file_frame(player->file);
    lv_obj_invalidate(player->canvas);
    // Pausing comes before the callback, so a callback that restarts the player on the finished
    // frame isn't overruled. The frame passed to it lives on this stack and is valid only during
    // the call.
    if (frame.flags & AnimFileFrameFlagFinished) {
        lv_timer_pause(player->timer);
    }
    if (player->frame_cb) {
        player->frame_cb(player, &frame, player->frame_cb_context);
    }
}

static void anim_player_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    AnimPlayer* player = (AnimPlayer*)obj;
    player->canvas = lv_canvas_create(obj);
    lv_obj_set_size(player->canvas, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    player->storage = (Storage*)mavo_record_open("storage");
    player->timer = lv_timer_create(anim_player_tick, 0, player);
    // No file is open yet, and a tick without one would fail the check in anim_player_tick.
    lv_timer_pause(player->timer);
}

// Leaves the canvas buffer allocated and attached, so the last frame can stay visible and a
// following file of the same size can reuse the memory.
static void anim_player_unload(AnimPlayer* player) {
    free(player->file_path);
    player->file_path = NULL;
    lv_timer_pause(player->timer);
    if (player->file) {
        anim_file_free(player->file);
        player->file = NULL;
    }
}

static void anim_player_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    AnimPlayer* player = (AnimPlayer*)obj;
    lv_timer_delete(player->timer);
    anim_player_unload(player);
    free(player->canvas_buf);
    mavo_record_close("storage");
}

// Deriving from widget_class is what makes the GUI style the player on creation and offer it key
// input. The content size lets the widget follow its canvas unless a size is set.
const lv_obj_class_t anim_player_class = {
    .base_class = &widget_class,
    .constructor_cb = anim_player_constructor,
    .destructor_cb = anim_player_destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-anim-play",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(AnimPlayer),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// The canvas shows what is visible of the frame: never more than the file's size, at least a pixel.
static void anim_player_size_canvas(AnimPlayer* player, int32_t width, int32_t height) {
    AnimFileInfo info = anim_file_info(player->file);
    size_t w = width > 0 ? (size_t)width : 1;
    size_t h = height > 0 ? (size_t)height : 1;
    // A 72 x 16 file in a 40 x 20 widget gets a 40 x 16 canvas, which takes 40 * 16 * 4 = 2560
    // bytes.
    w = w < info.width ? w : info.width;
    h = h < info.height ? h : info.height;
    if (player->canvas_buf == NULL || w != player->canvas_w || h != player->canvas_h) {
        player->canvas_buf = (uint8_t*)realloc(player->canvas_buf, w * h * 4);
        player->canvas_w = w;
        player->canvas_h = h;
    }
    // Done even when the size is unchanged: the file may be newly opened, and the canvas may still
    // point at the error icon. After a realloc both need the new address.
    anim_file_set_out_buf(player->file, w, h, player->canvas_buf);
    lv_canvas_set_buffer(player->canvas, player->canvas_buf, (int32_t)w, (int32_t)h,
                         LV_COLOR_FORMAT_ARGB8888);
}

static void anim_player_size_changed(lv_event_t* e) {
    AnimPlayer* player = (AnimPlayer*)lv_event_get_current_target_obj(e);
    int32_t width = lv_obj_get_width((lv_obj_t*)player);
    int32_t height = lv_obj_get_height((lv_obj_t*)player);
    // Without a file there is nothing to size; anim_player_set_source_ex sizes the canvas when one
    // is opened.
    if (player->file && width > 0 && height > 0) {
        anim_player_size_canvas(player, width, height);
    }
}

AnimPlayer* anim_player_alloc(Widget* parent) {
    lv_obj_t* obj = widget_create(&anim_player_class, parent);
    lv_obj_add_event_cb(obj, anim_player_size_changed, LV_EVENT_SIZE_CHANGED, NULL);
    return (AnimPlayer*)obj;
}

Widget* anim_player_get_base(AnimPlayer* player) {
    mavo_check(player);
    return &player->base;
}

bool anim_player_set_source(AnimPlayer* player, const char* file_path) {
    return anim_player_set_source_ex(player, file_path, AnimPlayerOptionNone);
}

bool anim_player_set_source_ex(AnimPlayer* player, const char* file_path, AnimPlayerOption option) {
    mavo_check(player);
    mavo_check(option <= AnimPlayerOptionIntermediateInternalBuffer);
    // The same path again leaves section and playback untouched and ignores the option. A path
    // that failed to open is not retried either, as file is still null; passing a null path first
    // clears it.
    if (player->file_path && file_path && strcmp(player->file_path, file_path) == 0) {
        return player->file != NULL;
    }
    anim_player_unload(player);
    if (file_path == NULL) {
        return false;
    }
    player->file_path = strdup(file_path);
    player->file = anim_file_alloc(player->storage, file_path, (AnimFileOption)option);
    if (player->file == NULL) {
        lv_canvas_set_buffer(player->canvas, (void*)I_load_error_9x9.data, I_load_error_9x9.header.w,
                             I_load_error_9x9.header.h, LV_COLOR_FORMAT_I1);
        lv_obj_invalidate(player->canvas);
        return false;
    }
    AnimFileInfo info = anim_file_info(player->file);
    anim_player_size_canvas(player, (int32_t)info.width, (int32_t)info.height);
    anim_file_set_section(player->file, AnimFilePlayFlagLoop, "default");
    // The period is in whole milliseconds: 30 fps gives 33. A rate of 0 gives period 0, which
    // makes the timer due at every run of the toolkit's handler.
    lv_timer_set_period(player->timer, info.fps ? (uint32_t)(1000 / info.fps) : 0);
    anim_player_start(player);
    return true;
}

// Doesn't touch the timer: after a section has finished and paused it, anim_player_start is needed
// to play the new one.
bool anim_player_set_section(AnimPlayer* player, AnimFilePlayFlag flags, const char* name) {
    mavo_check(player);
    if (player->file == NULL) {
        return false;
    }
    return anim_file_set_section(player->file, flags, name);
}

bool anim_player_start(AnimPlayer* player) {
    mavo_check(player);
    if (player->file == NULL) {
        return false;
    }
    lv_timer_resume(player->timer);
    // Makes the timer due at once, so the first frame doesn't wait a full period.
    lv_timer_ready(player->timer);
    return true;
}

bool anim_player_pause(AnimPlayer* player) {
    mavo_check(player);
    if (player->file == NULL) {
        return false;
    }
    lv_timer_pause(player->timer);
    return true;
}

void anim_player_set_frame_callback(AnimPlayer* player, AnimPlayerFrameCallback callback, void* context) {
    mavo_check(player);
    // A context without a callback is refused; null for both removes the callback.
    mavo_check(callback || !context);
    player->frame_cb = callback;
    player->frame_cb_context = context;
}

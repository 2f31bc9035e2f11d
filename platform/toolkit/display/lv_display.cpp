/*
 * Keeps the list of displays, the screens on each and the areas waiting to be redrawn.
 * lv_display_create builds a display with its active screen, three layers and a timer that calls
 * lv_refr_now; lv_display_invalidate_area collects areas between refreshes. Before a frame can go
 * out, the display needs a flush callback and a buffer, and the colour format has to be chosen
 * before the buffer. Objects and displays refer to each other: deleting a screen calls back into
 * lv_display_remove_screen, and lv_display_delete counts on that to empty its list.
 */
#include "platform/toolkit/display/lv_display_private.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/core/lv_refr.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"
#include "platform/toolkit/themes/lv_theme.h"

static lv_display_t* display_list;
static lv_display_t* display_default;

static void refr_timer_cb(lv_timer_t* timer) {
    lv_refr_now((lv_display_t*)lv_timer_get_user_data(timer));
}

// A layer: a transparent screen over or under the active one.
static lv_obj_t* layer_create(void) {
    lv_obj_t* layer = lv_obj_create(nullptr);
    // Without styles the layer has no background of its own to hide what is drawn beneath it.
    lv_obj_remove_style_all(layer);
    lv_obj_remove_flag(layer, LV_OBJ_FLAG_SCROLLABLE);
    return layer;
}

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
    LV_ASSERT(hor_res > 0 && ver_res > 0);
    lv_display_t* disp = (lv_display_t*)lv_malloc_zeroed(sizeof(lv_display_t));
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    disp->color_format = LV_COLOR_FORMAT_RGB888;
    // link points at the pointer to be filled, so an empty list and the end of a long one are
    // handled alike, and displays stay in creation order.
    lv_display_t** link = &display_list;
    while (*link) {
        link = &(*link)->next;
    }
    *link = disp;
    disp->refr_timer = lv_timer_create(refr_timer_cb, LV_DEF_REFR_PERIOD, disp);

    // The screens go to this display while they are made.
    lv_display_t* default_before = display_default;
    display_default = disp;
    disp->bottom_layer = layer_create();
    disp->act_scr = lv_obj_create(nullptr);
    disp->top_layer = layer_create();
    disp->sys_layer = layer_create();
    // An earlier default gets its place back; the first display has none before it and so becomes
    // the default itself.
    display_default = default_before ? default_before : disp;
    lv_display_invalidate_area(disp, &disp->act_scr->coords);
    return disp;
}

// Screens go first, while the display they refer to still exists. Each deletion lowers screen_cnt
// through lv_display_remove_screen, which also frees the array after the last one. The pixel
// buffer belongs to the caller and is not freed here.
void lv_display_delete(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    while (disp->screen_cnt > 0) {
        lv_obj_delete(disp->screens[disp->screen_cnt - 1]);
    }
    lv_event_remove_all(&disp->event_list);
    lv_timer_delete(disp->refr_timer);
    for (lv_display_t** link = &display_list; *link; link = &(*link)->next) {
        if (*link == disp) {
            *link = disp->next;
            break;
        }
    }
    if (display_default == disp) {
        // The oldest remaining display takes over, or null when none is left.
        display_default = display_list;
    }
    lv_free(disp);
}

void lv_display_delete_all(void) {
    while (display_list) {
        lv_display_delete(display_list);
    }
}

void lv_display_set_default(lv_display_t* disp) {
    display_default = disp;
}

lv_display_t* lv_display_get_default(void) {
    return display_default;
}

lv_display_t* lv_display_get_next(lv_display_t* disp) {
    return disp ? disp->next : display_list;
}

void lv_display_add_screen(lv_display_t* disp, lv_obj_t* screen) {
    // The array grows by one entry per screen and may move, so no pointer into it should be kept
    // across this call.
    disp->screens = (lv_obj_t**)lv_realloc(disp->screens, (disp->screen_cnt + 1) * sizeof(lv_obj_t*));
    disp->screens[disp->screen_cnt++] = screen;
    screen->display = disp;
}

void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* screen) {
    for (uint32_t i = 0; i < disp->screen_cnt; i++) {
        if (disp->screens[i] == screen) {
            // The last entry fills the gap, so the order of screens is not kept: removing B from
            // A, B, C, D leaves A, D, C.
            disp->screens[i] = disp->screens[--disp->screen_cnt];
            break;
        }
    }
    if (disp->screen_cnt == 0) {
        lv_free(disp->screens);
        disp->screens = nullptr;
    }
    // A role that still pointed at the removed screen would have the next refresh lay out and draw
    // freed memory. lv_refr_now and render_display skip null roles.
    lv_obj_t** roles[] = {&disp->act_scr, &disp->bottom_layer, &disp->top_layer, &disp->sys_layer};
    for (lv_obj_t** role : roles) {
        if (*role == screen) {
            *role = nullptr;
        }
    }
}

void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) {
    LV_ASSERT_NULL(disp);
    disp->flush_cb = flush_cb;
}

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format) {
    LV_ASSERT_NULL(disp);
    LV_ASSERT_MSG(color_format == LV_COLOR_FORMAT_RGB888 || color_format == LV_COLOR_FORMAT_L8,
                  "displays are RGB888 or L8");
    // lv_display_set_buffers derives the stride and the size check from the format, so a later
    // change would no longer match the buffer.
    LV_ASSERT_MSG(disp->draw_buf.data == nullptr, "the colour format goes before the buffer");
    disp->color_format = color_format;
}

lv_color_format_t lv_display_get_color_format(const lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->color_format;
}

void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode) {
    LV_ASSERT_NULL(disp);
    LV_ASSERT_NULL(buf1);
    LV_ASSERT_MSG(buf2 == nullptr, "one buffer only");
    LV_ASSERT_MSG(render_mode == LV_DISPLAY_RENDER_MODE_DIRECT, "direct mode only");
    // Stride 0 asks for rows without padding. A 320 x 240 display needs 320 * 3 * 240 = 230400
    // bytes in RGB888 and 76800 in L8.
    lv_result_t res = lv_draw_buf_init(&disp->draw_buf, (uint32_t)disp->hor_res, (uint32_t)disp->ver_res,
                                       disp->color_format, 0, buf1, buf_size);
    LV_ASSERT_MSG(res == LV_RESULT_OK, "the buffer does not hold a whole screen");
    // A new buffer holds none of the current picture, so the whole active screen is queued for
    // drawing.
    lv_display_invalidate_area(disp, &disp->act_scr->coords);
}

// Until this is called, lv_refr_now returns early for the display and its invalid areas stay
// queued for a later refresh.
void lv_display_flush_ready(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    disp->flushing = false;
}

void lv_display_set_user_data(lv_display_t* disp, void* user_data) {
    LV_ASSERT_NULL(disp);
    disp->user_data = user_data;
}

void* lv_display_get_user_data(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->user_data;
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->hor_res;
}

int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->ver_res;
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->act_scr;
}

lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->sys_layer;
}

lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->top_layer;
}

lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->bottom_layer;
}

// The default display must exist, because the getter called here asserts that it is not null.
lv_obj_t* lv_screen_active(void) {
    return lv_display_get_screen_active(lv_display_get_default());
}

lv_obj_t* lv_layer_sys(void) {
    return lv_display_get_layer_sys(lv_display_get_default());
}

lv_obj_t* lv_layer_top(void) {
    return lv_display_get_layer_top(lv_display_get_default());
}

lv_obj_t* lv_layer_bottom(void) {
    return lv_display_get_layer_bottom(lv_display_get_default());
}

// The pointer is stored as it is and lv_display_delete does not free it, so th must stay valid as
// long as the display uses it.
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th) {
    LV_ASSERT_NULL(disp);
    disp->theme = th;
    // The active screen was made before the theme; it takes it while nothing stands on it.
    if (disp->act_scr && disp->act_scr->child_cnt == 0) {
        lv_theme_apply(disp->act_scr);
    }
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp) {
    LV_ASSERT_NULL(disp);
    return disp->theme;
}

lv_event_dsc_t* lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter,
                                        void* user_data) {
    LV_ASSERT_NULL(disp);
    return lv_event_add(&disp->event_list, event_cb, filter, user_data);
}

lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param) {
    LV_ASSERT_NULL(disp);
    lv_event_t e;
    // The event lives on this stack frame, so lv_event_start and lv_event_pop have to stay paired
    // around the send.
    lv_event_start(&e, disp, code, param);
    bool alive = lv_event_send(&disp->event_list, &e);
    lv_event_pop(&e);
    return alive ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_display_t* lv_event_get_display(lv_event_t* e) {
    // The cast holds for events sent through lv_display_send_event, where the target is the
    // display; for an object's event it would be wrong.
    return (lv_display_t*)lv_event_get_current_target(e);
}

// Stores the area clipped to the screen, which lets the renderer turn its coordinates into buffer
// offsets without checking them again. Areas that partly overlap are kept apart, and their common
// part is drawn more than once.
void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area) {
    LV_ASSERT_NULL(disp);
    if (disp->rendering) {
        return; // drawing itself changes nothing on screen
    }
    lv_area_t screen = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
    lv_area_t clipped;
    // On a 320 x 240 display, 300,200 to 400,300 is cut to 300,200 to 319,239; an area wholly
    // outside is dropped.
    if (!lv_area_intersect(&clipped, area, &screen)) {
        return;
    }
    for (uint32_t i = 0; i < disp->inv_cnt; i++) {
        // This runs before the test for a full list, so an area already covered does not force a
        // full redraw.
        if (lv_area_is_in(&clipped, &disp->inv_areas[i], 0)) {
            return;
        }
    }
    if (disp->inv_cnt == LV_INV_BUF_SIZE) {
        // From here until the next refresh the single entry covers the screen, so later areas are
        // caught by the containment test above.
        disp->inv_areas[0] = screen; // too many pieces: all of it
        disp->inv_cnt = 1;
        return;
    }
    disp->inv_areas[disp->inv_cnt++] = clipped;
}

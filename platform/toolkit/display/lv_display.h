#pragma once

// Displays: a resolution, a colour format, one frame buffer the toolkit renders into directly, and a
// flush callback that takes each finished frame. Each display has an active screen and three layers
// drawn with it: the bottom layer under the screen, the top and system layers over it.

#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_color.h"
#include "platform/toolkit/misc/lv_event.h"
#include "platform/toolkit/misc/lv_types.h"

#include <cstdint>

struct lv_display_t;
struct lv_obj_t;
struct lv_theme_t;

typedef enum : uint8_t {
    LV_DISPLAY_RENDER_MODE_PARTIAL = 0,
    LV_DISPLAY_RENDER_MODE_DIRECT = 1, // the buffer is the whole screen; only what changed is redrawn
    LV_DISPLAY_RENDER_MODE_FULL = 2,
} lv_display_render_mode_t;

// Gets the whole frame (area: the whole screen) and must call lv_display_flush_ready when it has taken it.
typedef void (*lv_display_flush_cb_t)(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);

// The first display created becomes the default one, where screens without parent go.
lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
void lv_display_delete(lv_display_t* disp);
void lv_display_set_default(lv_display_t* disp);
lv_display_t* lv_display_get_default(void);
// Displays in creation order: null gives the first.
lv_display_t* lv_display_get_next(lv_display_t* disp);

void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb);
// RGB888 or L8.
void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format);
lv_color_format_t lv_display_get_color_format(const lv_display_t* disp);
// One buffer of the whole screen in the display's colour format, in direct mode (the only mode here): no
// second buffer.
void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode);
void lv_display_flush_ready(lv_display_t* disp);

void lv_display_set_user_data(lv_display_t* disp, void* user_data);
void* lv_display_get_user_data(lv_display_t* disp);
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp);
// Of the default display.
lv_obj_t* lv_screen_active(void);
lv_obj_t* lv_layer_sys(void);
lv_obj_t* lv_layer_top(void);
lv_obj_t* lv_layer_bottom(void);

// The theme styles every object created on the display from now on (and the still empty active screen).
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);

// Display events: LV_EVENT_CREATE with each new object as param.
lv_event_dsc_t* lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter,
                                        void* user_data);
lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param);
lv_display_t* lv_event_get_display(lv_event_t* e);

// Adds area to what the next refresh redraws.
void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area);
// Lays out, renders what changed and flushes the frame now.
void lv_refr_now(lv_display_t* disp);

#pragma once

#include "platform/toolkit/display/lv_display.h"
#include "platform/toolkit/draw/lv_draw_buf.h"
#include "platform/toolkit/lv_conf.h"
#include "platform/toolkit/misc/lv_timer.h"

struct lv_display_t {
    int32_t hor_res;
    int32_t ver_res;
    lv_color_format_t color_format;
    lv_draw_buf_t draw_buf; // over the caller's buffer; data is null until lv_display_set_buffers
    lv_display_flush_cb_t flush_cb;
    bool flushing; // a frame was handed to the flush callback and not yet released
    bool rendering;
    void* user_data;
    lv_theme_t* theme;
    lv_event_list_t event_list;
    lv_timer_t* refr_timer;

    lv_obj_t** screens; // every object without parent on this display, the layers included
    uint32_t screen_cnt;
    lv_obj_t* act_scr;
    lv_obj_t* bottom_layer;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;

    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint32_t inv_cnt;

    lv_display_t* next;
};

// Adds or removes a screen of the display.
void lv_display_add_screen(lv_display_t* disp, lv_obj_t* screen);
void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* screen);
// Deletes every display (lv_deinit).
void lv_display_delete_all(void);

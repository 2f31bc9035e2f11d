/*
 * Redraws the changed areas of a display and hands the finished frame to its flush callback.
 * lv_refr_now brings the layouts up to date, then passes the display to the render thread through
 * draw_job and two sync objects, or calls render_display itself when there is no thread. The
 * caller blocks on draw_done in the meantime, so a single job slot is enough. The rendering flag
 * holds off new invalidations, the flushing flag holds off new frames.
 */
#include "platform/toolkit/core/lv_refr.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/display/lv_display_private.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/osal/lv_os.h"

#include <cstring>

// The render thread takes one display at a time: the caller hands it over, then waits until it is drawn.
static lv_thread_t draw_thread;
static lv_thread_sync_t draw_start;
static lv_thread_sync_t draw_done;
static lv_display_t* draw_job;
static bool draw_thread_running;

// Bounds are inclusive and must lie inside the buffer; lv_display_invalidate_area clips them to
// the screen. In RGB888, x from 10 to 19 clears 30 bytes starting at byte 30 of the row.
static void clear_area(const lv_draw_buf_t* buf, const lv_area_t* area) {
    uint32_t pixel_size = lv_color_format_get_size((lv_color_format_t)buf->header.cf);
    uint32_t length = (uint32_t)lv_area_get_width(area) * pixel_size;
    for (int32_t y = area->y1; y <= area->y2; y++) {
        memset(buf->data + (uint32_t)y * buf->header.stride + (uint32_t)area->x1 * pixel_size, 0, length);
    }
}

static void render_display(lv_display_t* disp) {
    lv_layer_t layer;
    lv_layer_init(&layer, &disp->draw_buf, 0, 0);
    lv_obj_t* roots[] = {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer};
    for (uint32_t i = 0; i < disp->inv_cnt; i++) {
        // What nothing covers stays black.
        clear_area(&disp->draw_buf, &disp->inv_areas[i]);
        for (lv_obj_t* root : roots) {
            if (root) {
                // Set again for each root, so a clip area changed while drawing one root does not
                // carry over to the next.
                layer._clip_area = disp->inv_areas[i];
                lv_obj_redraw(&layer, root);
            }
        }
    }
}

static void draw_thread_entry(void* user_data) {
    for (;;) {
        lv_thread_sync_wait(&draw_start);
        render_display(draw_job);
        lv_thread_sync_signal(&draw_done);
    }
}

void lv_refr_init(void) {
    if (draw_thread_running) {
        return; // the thread outlives lv_deinit
    }
    // Both syncs must be ready before the thread starts, since it waits on draw_start at once.
    lv_thread_sync_init(&draw_start);
    lv_thread_sync_init(&draw_done);
    draw_thread_running = lv_thread_init(&draw_thread, "swdraw", LV_THREAD_PRIO_HIGH, draw_thread_entry,
                                         LV_DRAW_THREAD_STACK_SIZE, nullptr) == LV_RESULT_OK;
}

void lv_refr_now(lv_display_t* disp) {
    if (disp == nullptr) {
        for (lv_display_t* d = lv_display_get_next(nullptr); d; d = lv_display_get_next(d)) {
            lv_refr_now(d);
        }
        return;
    }
    if (disp->flushing) {
        return; // the last frame is still being taken: this one waits for the next refresh
    }
    lv_obj_t* roots[] = {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer};
    for (lv_obj_t* root : roots) {
        if (root) {
            // Layout comes before the inv_cnt test because moving or resizing objects can add
            // areas to redraw.
            lv_obj_update_layout(root);
        }
    }
    if (disp->inv_cnt == 0 || disp->draw_buf.data == nullptr || disp->flush_cb == nullptr) {
        return;
    }
    disp->rendering = true;
    if (draw_thread_running) {
        draw_job = disp;
        lv_thread_sync_signal(&draw_start);
        lv_thread_sync_wait(&draw_done);
    } else {
        render_display(disp);
    }
    disp->inv_cnt = 0;
    disp->rendering = false;
    // Set before the callback, which may call lv_display_flush_ready before it returns; set
    // afterwards, the flag would stay on and block later frames.
    disp->flushing = true;
    lv_area_t frame = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
    disp->flush_cb(disp, &frame, disp->draw_buf.data);
}

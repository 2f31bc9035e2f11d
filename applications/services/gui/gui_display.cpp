// The two toolkit displays: each renders into one buffer of the GUI's in direct mode and hands every frame
// to the service that owns its panel.
#include "applications/services/gui/gui_i.h"

#include <stdint.h>
#include <stdlib.h>

#include "lib/lvgl_addons/themes/lv_themes.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"

namespace {

typedef struct {
    int32_t width;
    int32_t height;
    lv_color_format_t color_format;
    uint32_t bytes_per_pixel;
    const char* driver_record;
    lv_theme_t* (*theme_alloc)(lv_display_t* disp);
} GuiDisplayConfig;

GuiDisplayId gui_display_id_of(Gui* gui, const GuiDisplay* display) {
    return (GuiDisplayId)(display - gui->displays);
}

// Both driver calls take the whole frame before they return, so the toolkit may render into the buffer
// again at once; the area is always the whole screen.
void gui_display_flush_callback(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map) {
    GuiDisplay* display = (GuiDisplay*)lv_display_get_user_data(disp);
    mavo_check(px_map == display->draw_buffer);
    if (lv_display_get_color_format(disp) == LV_COLOR_FORMAT_RGB888) {
        front_display_draw((FrontDisplaySrv*)display->driver, display->draw_buffer);
    } else {
        back_display_draw((BackDisplaySrv*)display->driver, display->draw_buffer);
    }
    lv_display_flush_ready(disp);
}

// Widgets take the style their class gives them for the display they are created on.
void gui_display_object_created_callback(lv_event_t* e) {
    lv_obj_t* obj = (lv_obj_t*)lv_event_get_param(e);
    if (lv_obj_has_class(obj, &widget_class)) {
        widget_style((Widget*)obj, (GuiDisplayId)(uintptr_t)lv_event_get_user_data(e));
    }
}

void gui_display_init(Gui* gui, GuiDisplay* display, const GuiDisplayConfig* config) {
    uint32_t buffer_size = (uint32_t)(config->width * config->height) * config->bytes_per_pixel;
    display->draw_buffer = (uint8_t*)malloc(buffer_size);
    display->lv_display = lv_display_create(config->width, config->height);
    display->driver = mavo_record_open(config->driver_record);
    lv_display_set_user_data(display->lv_display, display);
    lv_display_set_flush_cb(display->lv_display, gui_display_flush_callback);
    lv_display_set_color_format(display->lv_display, config->color_format);
    lv_display_set_buffers(display->lv_display, display->draw_buffer, NULL, buffer_size,
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_theme(display->lv_display, config->theme_alloc(display->lv_display));
    lv_display_add_event_cb(display->lv_display, gui_display_object_created_callback, LV_EVENT_CREATE,
                            (void*)(uintptr_t)gui_display_id_of(gui, display));
}

} // namespace

void gui_init_displays(Gui* gui) {
    const GuiDisplayConfig front = {
        .width = GUI_FRONT_WIDTH,
        .height = GUI_FRONT_HEIGHT,
        .color_format = LV_COLOR_FORMAT_RGB888,
        .bytes_per_pixel = 3,
        .driver_record = RECORD_FRONT_DISPLAY,
        .theme_alloc = lv_theme_front_alloc,
    };
    const GuiDisplayConfig back = {
        .width = (int32_t)back_display_get_width(),
        .height = (int32_t)back_display_get_height(),
        .color_format = LV_COLOR_FORMAT_L8,
        .bytes_per_pixel = 1,
        .driver_record = RECORD_BACK_DISPLAY,
        .theme_alloc = lv_theme_back_alloc,
    };
    gui_display_init(gui, &gui->displays[GuiDisplayIdFront], &front);
    gui_display_init(gui, &gui->displays[GuiDisplayIdBack], &back);
}

#pragma once
// The GUI service's records, for its own units and for tests that post input or watch the layers.

#include "applications/services/back_display/back_display.h"
#include "applications/services/front_display/front_display.h"
#include "applications/services/gui/gui.h"
#include "applications/services/power/power_service/power.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"
#include "platform/toolkit/lvgl.h"

#define GUI_INPUT_QUEUE_SIZE 16
#define GUI_TICK_INTERVAL_MS 8
#define GUI_FRONT_WIDTH 72
#define GUI_FRONT_HEIGHT 16
// Columns at the back display's right edge that stay outside its main layer.
#define GUI_BACK_MAIN_LAYER_MARGIN 12

typedef struct GuiInputItem GuiInputItem;

struct GuiInputItem {
    GuiInputCallback callback;
    void* context;
    GuiInputItem* next;
};

typedef struct {
    lv_display_t* lv_display;
    uint8_t* draw_buffer;
    void* driver; // FrontDisplaySrv or BackDisplaySrv, by the display's id
} GuiDisplay;

struct GuiLayer {
    GuiInputItem* input_list;
    lv_obj_t* root_objs[GuiDisplayIdMax];
};

struct Gui {
    Power* power;
    MavoEventLoop* event_loop;
    MavoMessageQueue* input_queue;
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};

#ifdef __cplusplus
extern "C" {
#endif

// Each display's toolkit display, buffer, driver and theme.
void gui_init_displays(Gui* gui);
// The root objects of every layer on both displays.
void gui_init_layers(Gui* gui);

// Event loop callback of the input queue.
void gui_input_queue_callback(MavoEventLoopObject* object, void* context);
// The toolkit's print callback.
void gui_log_callback(lv_log_level_t level, const char* buf);

#ifdef __cplusplus
}
#endif

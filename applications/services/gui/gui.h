#pragma once
// The GUI service: owns the graphics toolkit, one toolkit display per panel with four stacked layers each,
// runs the toolkit every 8 ms, hands rendered frames to the display services and routes key input to the
// widgets. It runs on the thread "Gui" and publishes its record as "gui". Every thread other than "Gui"
// holds gui_lock around each toolkit or widget call.

#include <stdbool.h>

#include "applications/services/gui/gui_display_id.h"
#include "applications/services/gui/input_event.h"
#include "applications/services/gui/modules/widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_GUI "gui"

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;

// From the topmost down.
typedef enum {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
} GuiLayerId;

// Returns true when it consumed the event.
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

// Service entry: builds the service and runs its event loop for ever.
int32_t gui_srv(void* context);

// The toolkit's global lock; not recursive.
void gui_lock(Gui* gui);
void gui_unlock(Gui* gui);

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id);

// The parent for widgets of this layer on that display.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id);

#ifdef __cplusplus
}
#endif

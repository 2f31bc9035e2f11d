// Key input: each event goes down the layers from the system layer, first to the layer's widgets on both
// displays, then to its input items, and stops at the first layer where something consumed it.
#include "applications/services/gui/gui_i.h"

#include "lib/runtime/check/check.h"

namespace {

// Every widget gets the event, also after one consumed it.
bool gui_layer_widgets_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for (int display_id = 0; display_id < GuiDisplayIdMax; display_id++) {
        lv_obj_t* root = layer->root_objs[display_id];
        uint32_t count = lv_obj_get_child_count(root);
        for (uint32_t i = 0; i < count; i++) {
            lv_obj_t* child = lv_obj_get_child(root, (int32_t)i);
            if (lv_obj_has_class(child, &widget_class)) {
                consumed |= widget_input((Widget*)child, event);
            }
        }
    }
    return consumed;
}

// Every item gets the event, also after one consumed it.
bool gui_layer_items_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for (GuiInputItem* item = layer->input_list; item; item = item->next) {
        consumed |= item->callback(event, item->context);
    }
    return consumed;
}

void gui_input_dispatch(Gui* gui, const InputEvent* event) {
    for (int layer_id = 0; layer_id < GuiLayerIdMax; layer_id++) {
        GuiLayer* layer = &gui->layers[layer_id];
        if (gui_layer_widgets_input(layer, event) || gui_layer_items_input(layer, event)) {
            return;
        }
    }
}

} // namespace

void gui_input_queue_callback(MavoEventLoopObject* object, void* context) {
    Gui* gui = (Gui*)context;
    mavo_assert(gui);
    mavo_assert(object == gui->input_queue);
    lv_lock();
    InputEvent event;
    while (mavo_message_queue_get(gui->input_queue, &event, 0) == MavoStatusOk) {
        gui_input_dispatch(gui, &event);
    }
    lv_unlock();
}

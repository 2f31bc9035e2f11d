// The four layers of each display and the object each one's widgets are created under.
#include "applications/services/gui/gui_i.h"

#include "lib/runtime/check/check.h"

namespace {

// The back display's right-most columns stay outside its main layer.
lv_obj_t* gui_back_main_layer_alloc(lv_display_t* disp) {
    lv_obj_t* screen = lv_display_get_screen_active(disp);
    // The root is a child of the screen, not the screen itself. Key input reaches only direct
    // children of a layer's root, so a widget created straight on this screen would get none.
    lv_obj_t* root = lv_obj_create(screen);
    lv_obj_set_size(root, lv_display_get_horizontal_resolution(disp) - GUI_BACK_MAIN_LAYER_MARGIN,
                    lv_display_get_vertical_resolution(disp));
    lv_obj_set_pos(root, 0, 0);
    return root;
}

// Maps a layer to the toolkit's own per-display layers. Only the back display's main layer gets an
// object of its own; on the front display the active screen serves as the root.
lv_obj_t* gui_layer_root_alloc(GuiLayerId layer_id, GuiDisplayId display_id, lv_display_t* disp) {
    switch (layer_id) {
    case GuiLayerIdSystem:
        return lv_display_get_layer_sys(disp);
    case GuiLayerIdTop:
        return lv_display_get_layer_top(disp);
    case GuiLayerIdMain:
        return display_id == GuiDisplayIdBack ? gui_back_main_layer_alloc(disp)
                                              : lv_display_get_screen_active(disp);
    case GuiLayerIdBottom:
        return lv_display_get_layer_bottom(disp);
    default:
        mavo_crash("no such layer");
    }
}

} // namespace

void gui_init_layers(Gui* gui) {
    for (int layer_id = 0; layer_id < GuiLayerIdMax; layer_id++) {
        GuiLayer* layer = &gui->layers[layer_id];
        for (int display_id = 0; display_id < GuiDisplayIdMax; display_id++) {
            mavo_assert(layer->root_objs[display_id] == NULL);
            lv_obj_t* root = gui_layer_root_alloc((GuiLayerId)layer_id, (GuiDisplayId)display_id,
                                                  gui->displays[display_id].lv_display);
            // Toolkit objects are scrollable by default; without this, a child reaching past the
            // edge could make the whole layer scroll.
            lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
            layer->root_objs[display_id] = root;
        }
        layer->input_list = NULL;
    }
}

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id) {
    mavo_check(gui);
    mavo_check(layer_id < GuiLayerIdMax);
    return &gui->layers[layer_id];
}

// The root comes from the toolkit and not from widget_create; the cast lets it be passed as the
// parent of new widgets. The layer keeps owning the pointer's slot, and gui_init_layers must have
// filled it.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id) {
    mavo_check(layer);
    mavo_check(display_id < GuiDisplayIdMax);
    return (Widget*)layer->root_objs[display_id];
}

#include "tests/support/gui_standin.h"

#include <algorithm>
#include <memory>

#include "applications/services/gui/gui.h"
#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "lib/lvgl_addons/themes/lv_themes.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/kernel_services.h"
#include "tests/platform/toolkit/buffer_display.h"

struct GuiLayer {
    lv_obj_t* roots[GuiDisplayIdMax];
};

struct Gui {
    lv_display_t* displays[GuiDisplayIdMax];
    std::vector<uint8_t> buffers[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
    std::vector<vtest::GuiSnapshot> snapshots;
};

namespace {

// Records are never destroyed: the record lives until the next board starts a new one.
std::unique_ptr<Gui> owner;
Gui* standin = nullptr;

constexpr int32_t kBackRightMargin = 12;

void flush(lv_display_t* display, const lv_area_t*, uint8_t*) {
    lv_display_flush_ready(display);
}

void on_object_created(lv_event_t* e) {
    auto* obj = static_cast<lv_obj_t*>(lv_event_get_param(e));
    if (lv_obj_has_class(obj, &widget_class)) {
        auto id = static_cast<GuiDisplayId>(reinterpret_cast<uintptr_t>(lv_event_get_user_data(e)));
        widget_style(reinterpret_cast<Widget*>(obj), id);
    }
}

lv_display_t* make_display(GuiDisplayId id, int32_t w, int32_t h, lv_color_format_t format,
                           lv_theme_t* (*theme)(lv_display_t*)) {
    lv_display_t* display = vtest::create_buffer_display(w, h, format, standin->buffers[id], flush, standin);
    lv_display_set_theme(display, theme(display));
    lv_display_add_event_cb(display, on_object_created, LV_EVENT_CREATE,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return display;
}

lv_obj_t* layer_root(lv_display_t* display, GuiLayerId layer, GuiDisplayId id) {
    lv_obj_t* root = nullptr;
    switch (layer) {
    case GuiLayerIdSystem:
        root = lv_display_get_layer_sys(display);
        break;
    case GuiLayerIdTop:
        root = lv_display_get_layer_top(display);
        break;
    case GuiLayerIdMain:
        root = lv_display_get_screen_active(display);
        if (id == GuiDisplayIdBack) {
            lv_obj_t* screen = root;
            root = lv_obj_create(screen);
            lv_obj_set_size(root, lv_display_get_horizontal_resolution(display) - kBackRightMargin,
                            lv_display_get_vertical_resolution(display));
            lv_obj_set_pos(root, 0, 0);
        }
        break;
    default:
        root = lv_display_get_layer_bottom(display);
        break;
    }
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
    return root;
}

vtest::PanelFrame frame_of(GuiDisplayId id) {
    lv_display_t* display = standin->displays[id];
    return {lv_display_get_horizontal_resolution(display), lv_display_get_vertical_resolution(display),
            lv_display_get_color_format(display), standin->buffers[id]};
}

} // namespace

extern "C" {

// The service table's row, which these tests do not start: they start the stand-in themselves.
int32_t gui_srv(void*) {
    mavo_crash("the GUI service is not in this image");
}

void gui_lock(Gui* gui) {
    mavo_check(gui);
    lv_lock();
}

void gui_unlock(Gui* gui) {
    mavo_check(gui);
    for (lv_display_t* display : gui->displays) {
        lv_refr_now(display);
    }
    gui->snapshots.push_back({mavo_get_tick(), frame_of(GuiDisplayIdFront), frame_of(GuiDisplayIdBack)});
    lv_unlock();
}

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id) {
    mavo_check(gui);
    mavo_check(layer_id < GuiLayerIdMax);
    return &gui->layers[layer_id];
}

Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id) {
    mavo_check(layer);
    mavo_check(display_id < GuiDisplayIdMax);
    return reinterpret_cast<Widget*>(layer->roots[display_id]);
}

} // extern "C"

namespace vtest {

void gui_standin_start() {
    owner = std::make_unique<Gui>();
    standin = owner.get();
    lv_init();
    lv_tick_set_cb(mavo_get_tick);
    lv_storage_driver_init();
    standin->displays[GuiDisplayIdFront] =
        make_display(GuiDisplayIdFront, 72, 16, LV_COLOR_FORMAT_RGB888, lv_theme_front_alloc);
    standin->displays[GuiDisplayIdBack] =
        make_display(GuiDisplayIdBack, 160, 80, LV_COLOR_FORMAT_L8, lv_theme_back_alloc);
    for (int layer = 0; layer < GuiLayerIdMax; layer++) {
        for (int id = 0; id < GuiDisplayIdMax; id++) {
            standin->layers[layer].roots[id] = layer_root(
                standin->displays[id], static_cast<GuiLayerId>(layer), static_cast<GuiDisplayId>(id));
        }
    }
    mavo_record_create(RECORD_GUI, standin);
}

const std::vector<GuiSnapshot>& gui_standin_snapshots() {
    return standin->snapshots;
}

} // namespace vtest

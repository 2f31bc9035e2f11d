#include "tests/support/gui_standin.h"

#include <algorithm>
#include <memory>

#include "applications/services/gui/gui_i.h"
#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "lib/lvgl_addons/themes/lv_themes.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/kernel_services.h"
#include "tests/platform/toolkit/buffer_display.h"

namespace {

// The record the service would publish, with its displays and layers, and what the stand-in keeps beside it.
struct Standin {
    Gui gui;
    std::vector<uint8_t> buffers[GuiDisplayIdMax];
    std::vector<vtest::GuiSnapshot> snapshots;
};

// Records are never destroyed: the record lives until the next board starts a new one.
std::unique_ptr<Standin> standin;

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
    lv_display_t* display =
        vtest::create_buffer_display(w, h, format, standin->buffers[id], flush, standin.get());
    lv_display_set_theme(display, theme(display));
    lv_display_add_event_cb(display, on_object_created, LV_EVENT_CREATE,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return display;
}

vtest::PanelFrame frame_of(GuiDisplayId id) {
    lv_display_t* display = standin->gui.displays[id].lv_display;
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
    for (const GuiDisplay& display : gui->displays) {
        lv_refr_now(display.lv_display);
    }
    standin->snapshots.push_back({mavo_get_tick(), frame_of(GuiDisplayIdFront), frame_of(GuiDisplayIdBack)});
    lv_unlock();
}

} // extern "C"

namespace vtest {

void gui_standin_start() {
    standin = std::make_unique<Standin>(); // zeroed, as the heap gives the service's record
    lv_init();
    lv_tick_set_cb(mavo_get_tick);
    lv_storage_driver_init();
    standin->gui.displays[GuiDisplayIdFront].lv_display =
        make_display(GuiDisplayIdFront, 72, 16, LV_COLOR_FORMAT_RGB888, lv_theme_front_alloc);
    standin->gui.displays[GuiDisplayIdBack].lv_display =
        make_display(GuiDisplayIdBack, 160, 80, LV_COLOR_FORMAT_L8, lv_theme_back_alloc);
    // The service's own layers, the back display's main layer 12 columns short.
    gui_init_layers(&standin->gui);
    mavo_record_create(RECORD_GUI, &standin->gui);
}

const std::vector<GuiSnapshot>& gui_standin_snapshots() {
    return standin->snapshots;
}

} // namespace vtest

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

uint8_t PanelFrame::level(int32_t x, int32_t y) const {
    if (format == LV_COLOR_FORMAT_L8) {
        return pixels.at(static_cast<size_t>(y) * width + x);
    }
    return lv_color_luminance(rgb(x, y));
}

lv_color_t PanelFrame::rgb(int32_t x, int32_t y) const {
    if (format == LV_COLOR_FORMAT_L8) {
        uint8_t v = level(x, y);
        return lv_color_t{v, v, v};
    }
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return lv_color_t{pixels.at(at), pixels.at(at + 1), pixels.at(at + 2)};
}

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

TextInk gui_standin_text_ink(const lv_font_t* font, const char* text) {
    constexpr int32_t kSide = 200;
    std::vector<uint8_t> buffer;
    lv_lock();
    lv_display_t* previous = lv_display_get_default();
    lv_display_t* display = create_buffer_display(kSide, 40, LV_COLOR_FORMAT_L8, buffer, flush, nullptr);
    lv_obj_t* label = lv_label_create(lv_display_get_screen_active(display));
    lv_obj_set_style_text_font(label, font, LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text(label, text);
    lv_obj_set_pos(label, 4, 4);
    lv_refr_now(display);
    lv_display_delete(display);
    lv_display_set_default(previous);
    lv_unlock();

    PanelFrame frame{kSide, 40, LV_COLOR_FORMAT_L8, buffer};
    int32_t x1 = kSide, y1 = 40, x2 = -1, y2 = -1;
    for (int32_t y = 0; y < 40; y++) {
        for (int32_t x = 0; x < kSide; x++) {
            if (frame.level(x, y) >= 64) {
                x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
            }
        }
    }
    TextInk ink;
    if (x2 < 0) {
        return ink;
    }
    ink.width = x2 - x1 + 1;
    ink.height = y2 - y1 + 1;
    for (int32_t y = y1; y <= y2; y++) {
        std::string row;
        for (int32_t x = x1; x <= x2; x++) {
            row += frame.level(x, y) >= 64 ? '#' : '.';
        }
        ink.rows.push_back(row);
    }
    return ink;
}

TextPlace find_text(const PanelFrame& frame, const TextInk& ink) {
    TextPlace place;
    int matches = 0;
    for (int32_t y = 0; y + ink.height <= frame.height; y++) {
        for (int32_t x = 0; x + ink.width <= frame.width; x++) {
            bool same = true;
            for (int32_t dy = 0; same && dy < ink.height; dy++) {
                for (int32_t dx = 0; same && dx < ink.width; dx++) {
                    same = (frame.level(x + dx, y + dy) >= 64) == (ink.rows[dy][dx] == '#');
                }
            }
            if (same) {
                matches++;
                place = {true, x, y};
            }
        }
    }
    return matches == 1 ? place : TextPlace{};
}

std::string picture(const PanelFrame& frame) {
    std::string out;
    for (int32_t y = 0; y < frame.height; y++) {
        for (int32_t x = 0; x < frame.width; x++) {
            uint8_t v = frame.level(x, y);
            out += v < 64 ? '.' : v < 192 ? '+' : '#';
        }
        out += '\n';
    }
    return out;
}

int32_t bright_run(const PanelFrame& frame, int32_t x, int32_t y) {
    int32_t run = 0;
    while (x + run < frame.width && frame.level(x + run, y) >= 128) {
        run++;
    }
    return run;
}

} // namespace vtest

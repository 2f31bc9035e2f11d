// Misuse of the GUI service stops the system at the check that names it.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/toolkit/display/lv_display_private.h"
#include "tests/applications/services/gui/service/gui_run.h"
#include "tests/support/crash_site.h"

namespace {

using gui_test::GuiTest;

// One misuse and where it must stop the system. Exactly one of code and function is set, the other
// is null, and the loop below chooses its lookup by that.
struct Misuse {
    const char* name;
    std::function<void(Gui*)> body;
    const char* file;
    const char* code;     // the check's text, where it is unique in its file
    const char* function; // else the function that holds it
};

// What the flush would be given if the toolkit rendered anywhere but into the display's own buffer.
void flush_from_elsewhere(Gui* gui, GuiDisplayId id) {
    // The flush check compares addresses, so a buffer other than the display's own is enough to
    // trip it, whatever it holds.
    static uint8_t elsewhere[160 * 80];
    lv_display_t* disp = gui->displays[id].lv_display;
    // Area corners are inclusive, hence the - 1: a display 160 wide ends at x2 = 159.
    lv_area_t whole = {0, 0, lv_display_get_horizontal_resolution(disp) - 1,
                       lv_display_get_vertical_resolution(disp) - 1};
    // Not released here, because the flush is expected to stop the system while the lock is held.
    gui_lock(gui);
    disp->flush_cb(disp, &whole, elsewhere);
}

// Each case gets its own run, so a system stopped by one misuse can't affect the next. The two
// input callback cases each get one argument wrong and the other right, so that each reaches a
// different check.
TEST_F(GuiTest, MisuseIsFatalAtItsCheck) {
    const Misuse cases[] = {
        {"lock without an instance", [](Gui*) { gui_lock(nullptr); }, "gui.cpp", nullptr, "gui_lock"},
        {"unlock without an instance", [](Gui*) { gui_unlock(nullptr); }, "gui.cpp", nullptr, "gui_unlock"},
        {"layer without an instance", [](Gui*) { gui_get_layer(nullptr, GuiLayerIdMain); }, "gui_layers.cpp",
         nullptr, "gui_get_layer"},
        {"layer id above 3", [](Gui* g) { gui_get_layer(g, GuiLayerIdMax); }, "gui_layers.cpp",
         "mavo_check(layer_id < GuiLayerIdMax)", nullptr},
        {"root of no layer", [](Gui*) { gui_layer_get_root_widget(nullptr, GuiDisplayIdBack); },
         "gui_layers.cpp", "mavo_check(layer)", nullptr},
        {"root on display id above 1",
         [](Gui* g) { gui_layer_get_root_widget(gui_get_layer(g, GuiLayerIdTop), GuiDisplayIdMax); },
         "gui_layers.cpp", "mavo_check(display_id < GuiDisplayIdMax)", nullptr},
        {"front flush from another buffer", [](Gui* g) { flush_from_elsewhere(g, GuiDisplayIdFront); },
         "gui_display.cpp", "mavo_check(px_map == display->draw_buffer)", nullptr},
        {"back flush from another buffer", [](Gui* g) { flush_from_elsewhere(g, GuiDisplayIdBack); },
         "gui_display.cpp", "mavo_check(px_map == display->draw_buffer)", nullptr},
        {"layer roots set twice",
         [](Gui* g) {
             gui_lock(g);
             // Start-up has already given the layers their roots, so this second call finds one
             // that isn't NULL.
             gui_init_layers(g);
         },
         "gui_layers.cpp", "mavo_assert(layer->root_objs[display_id] == NULL)", nullptr},
        {"input callback for another object", [](Gui* g) { gui_input_queue_callback(g->event_loop, g); },
         "gui_input.cpp", "mavo_assert(object == gui->input_queue)", nullptr},
        {"input callback without its context",
         [](Gui* g) { gui_input_queue_callback(g->input_queue, nullptr); }, "gui_input.cpp",
         "mavo_assert(gui)", nullptr},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.name);
        vstm32::RunResult result = expect_fatal_gui(c.body);
        std::string file = std::string("applications/services/gui/") + c.file;
        // With a null code, as in the gui_lock case, the crash is looked up by function: within
        // gui_lock in applications/services/gui/gui.cpp.
        if (c.code)
            EXPECT_TRUE(vtest::crashed_at(result, file, c.code));
        else
            EXPECT_TRUE(vtest::crashed_in(result, file, c.function));
    }
}

} // namespace

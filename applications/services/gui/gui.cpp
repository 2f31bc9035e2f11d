// The service thread: start-up of the toolkit, its displays and layers, and the event loop that runs the
// toolkit every 8 ms and hands input to the layers.
#include "applications/services/gui/gui_i.h"

#include <stdlib.h>

#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"

namespace {

void gui_tick_callback(void* context) {
    lv_timer_periodic_handler();
}

Gui* gui_alloc(void) {
    Gui* gui = (Gui*)malloc(sizeof(Gui));
    gui->power = (Power*)mavo_record_open(RECORD_POWER);

    gui->event_loop = mavo_event_loop_alloc();
    gui->input_queue = mavo_message_queue_alloc(GUI_INPUT_QUEUE_SIZE, sizeof(InputEvent));
    // Subscribing before the toolkit exists is fine because callbacks run only once gui_srv enters
    // the loop, after gui_alloc has returned.
    mavo_event_loop_subscribe_message_queue(gui->event_loop, gui->input_queue, MavoEventLoopEventIn,
                                            gui_input_queue_callback, gui);
    mavo_event_loop_tick_set(gui->event_loop, GUI_TICK_INTERVAL_MS, gui_tick_callback, gui);

    // Has to precede the other toolkit calls, including the creation of displays and layers below.
    lv_init();
    lv_storage_driver_init();
    lv_tick_set_cb(mavo_get_tick);
    lv_delay_set_cb(mavo_delay_ms);
    lv_log_register_print_cb(gui_log_callback);

    gui_init_displays(gui);
    // Reads the lv_display pointers that gui_init_displays stores, so the two calls can't be
    // swapped.
    gui_init_layers(gui);

    mavo_thread_set_current_priority(MavoThreadPriorityHigh);
    // Published last, so that a thread opening the record finds displays and layers complete.
    mavo_record_create(RECORD_GUI, gui);
    return gui;
}

} // namespace

int32_t gui_srv(void* context) {
    Gui* gui = gui_alloc();
    mavo_event_loop_run(gui->event_loop);
    return 0;
}

// The argument is only checked for null; the lock itself belongs to the toolkit, not to this Gui.
void gui_lock(Gui* gui) {
    mavo_check(gui);
    lv_lock();
}

void gui_unlock(Gui* gui) {
    mavo_check(gui);
    lv_unlock();
}

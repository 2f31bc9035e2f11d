#include "tests/support/gui_idle.h"

#include "applications/services/gui/gui.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"

namespace {
int g_no_gui;
}

extern "C" {

// Publishes the record, so that whoever waits for the GUI goes on, but no Gui behind it.
int32_t gui_srv(void*) {
    mavo_record_create(RECORD_GUI, &g_no_gui);
    // Nobody sets its flags.
    for (;;) {
        mavo_thread_flags_wait(1, MavoFlagWaitAny, MavoWaitForever);
    }
}

} // extern "C"

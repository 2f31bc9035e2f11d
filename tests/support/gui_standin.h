#pragma once
// The record "gui" without the GUI service, for tests of its clients: the toolkit with the two displays,
// their themes and the main layer's roots as the service gives them (the back display's 12 columns short),
// but no thread of its own. The pictures are taken when a client gives the lock back: each gui_unlock renders
// both displays and keeps the frames with the virtual time.

#include <cstdint>
#include <vector>

#include "tests/support/screen_text.h"

namespace vtest {

struct GuiSnapshot {
    uint32_t ms; // the runtime's tick
    PanelFrame front;
    PanelFrame back;
};

// On a kernel task, after the font registry is up: starts the toolkit and publishes "gui".
void gui_standin_start();
// Every snapshot since the start; the list grows while the image runs.
const std::vector<GuiSnapshot>& gui_standin_snapshots();

} // namespace vtest

#pragma once
// The GUI service in the booted image with the services of the start-up table: the front display is the
// stand-in that keeps its frames, the back display is the real service with the OLED model on its bus.

#include <functional>

#include "applications/services/gui/gui_i.h"
#include "tests/lib/toolbox/support/card_test.h"

namespace gui_test {

// Strict: a panel's protocol misused or an unknown register read ends the run.
class GuiTest : public toolbox_test::CardTest {
  protected:
    GuiTest() { be_strict(); }
    // Runs body on a thread of a freshly booted image once the GUI has published its record.
    void run_gui(const std::function<void(Gui*)>& body);
    // The same, for a body that stops the system through the crash path; the run's end, for where.
    vstm32::RunResult expect_fatal_gui(const std::function<void(Gui*)>& body);
};

} // namespace gui_test

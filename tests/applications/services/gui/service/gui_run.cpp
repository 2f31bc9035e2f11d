/*
 * Runs test bodies on the booted image, handing each the GUI instance from its record, which is
 * opened inside the run.
 */
#include "tests/applications/services/gui/service/gui_run.h"

#include "lib/runtime/record/record.h"

namespace gui_test {
namespace {

Gui* open_gui() {
    return static_cast<Gui*>(mavo_record_open(RECORD_GUI));
}

} // namespace

void GuiTest::run_gui(const std::function<void(Gui*)>& body) {
    run([&] { body(open_gui()); });
}

vstm32::RunResult GuiTest::expect_fatal_gui(const std::function<void(Gui*)>& body) {
    return expect_fatal([&] { body(open_gui()); });
}

} // namespace gui_test

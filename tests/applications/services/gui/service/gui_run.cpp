#include "tests/applications/services/gui/service/gui_run.h"

#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "tests/support/front_display_standin.h"

namespace gui_test {
namespace {

constexpr uint32_t kGuiStack = 8192;

Gui* start_gui() {
    vtest::front_display_standin_publish();
    mavo_thread_start(mavo_thread_alloc_service("Gui", kGuiStack, gui_srv, nullptr));
    return static_cast<Gui*>(mavo_record_open(RECORD_GUI));
}

} // namespace

void GuiTest::run_gui(const std::function<void(Gui*)>& body) {
    run([&] { body(start_gui()); });
}

vstm32::RunResult GuiTest::expect_fatal_gui(const std::function<void(Gui*)>& body) {
    return expect_fatal([&] { body(start_gui()); });
}

} // namespace gui_test

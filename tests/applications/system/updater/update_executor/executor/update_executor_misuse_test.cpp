// Misuse of the executor's scene handlers and progress callback is fatal at the check that names it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "applications/system/updater/update_executor/scenes/update_executor_scene.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

// One row of the table below: the place where the run must stop, and the call that should make it
// stop there.
struct NullContextCase {
    // Relative to the prefix the test adds, so the handlers of a scene need "scenes/" in front.
    const char* file; // under applications/system/updater/update_executor/
    // Plain text that the compiler does not compare with the call, so renaming a handler means
    // changing this string too.
    const char* function;
    std::function<void()> call;
};

class UpdateExecutorNullContext : public testing::TestWithParam<NullContextCase> {};

// Each case gets a board of its own, since the call is meant to crash it. The call runs as the
// body of a kernel task, with a limit of 10 seconds.
TEST_P(UpdateExecutorNullContext, StopsAtTheHandlersCheck) {
    vtest::VirtualBoard board;
    auto result = board.run_kernel_test(GetParam().call, 10);
    // The expected site is the function called, not one further down. For the file
    // "update_executor.cpp" the path becomes
    // "applications/system/updater/update_executor/update_executor.cpp".
    EXPECT_TRUE(vtest::crashed_in(
        result, std::string("applications/system/updater/update_executor/") + GetParam().file,
        GetParam().function));
}

// A valid event, so that the context is the only null argument the event handlers get. It lives at
// namespace scope, which lets the lambdas below take its address without a capture.
const SceneManagerEvent kProgress = {SceneManagerEventTypeCustom, 0};

// Four scenes with three handlers each, then the progress callback and the free function, make 14
// cases. GoogleTest numbers them from 0 in this order, so a failure ending in "/12" is the
// progress callback's and "/13" is the free function's. A row added in the middle shifts the
// numbers after it. A new handler is covered only once it has a row here.
INSTANTIATE_TEST_SUITE_P(
    Handlers, UpdateExecutorNullContext,
    testing::Values(
        NullContextCase{"scenes/update_executor_scene_install.cpp", "update_executor_install_scene_on_enter",
                        [] { update_executor_install_scene_on_enter(nullptr); }},
        NullContextCase{"scenes/update_executor_scene_install.cpp", "update_executor_install_scene_on_event",
                        [] { update_executor_install_scene_on_event(&kProgress, nullptr); }},
        NullContextCase{"scenes/update_executor_scene_install.cpp", "update_executor_install_scene_on_exit",
                        [] { update_executor_install_scene_on_exit(nullptr); }},
        NullContextCase{"scenes/update_executor_scene_failure.cpp", "update_executor_failure_scene_on_enter",
                        [] { update_executor_failure_scene_on_enter(nullptr); }},
        NullContextCase{"scenes/update_executor_scene_failure.cpp", "update_executor_failure_scene_on_event",
                        [] { update_executor_failure_scene_on_event(&kProgress, nullptr); }},
        NullContextCase{"scenes/update_executor_scene_failure.cpp", "update_executor_failure_scene_on_exit",
                        [] { update_executor_failure_scene_on_exit(nullptr); }},
        NullContextCase{"scenes/update_executor_scene_success.cpp", "update_executor_success_scene_on_enter",
                        [] { update_executor_success_scene_on_enter(nullptr); }},
        NullContextCase{"scenes/update_executor_scene_success.cpp", "update_executor_success_scene_on_event",
                        [] { update_executor_success_scene_on_event(&kProgress, nullptr); }},
        NullContextCase{"scenes/update_executor_scene_success.cpp", "update_executor_success_scene_on_exit",
                        [] { update_executor_success_scene_on_exit(nullptr); }},
        NullContextCase{"scenes/update_executor_scene_reboot.cpp", "update_executor_reboot_scene_on_enter",
                        [] { update_executor_reboot_scene_on_enter(nullptr); }},
        NullContextCase{"scenes/update_executor_scene_reboot.cpp", "update_executor_reboot_scene_on_event",
                        [] { update_executor_reboot_scene_on_event(&kProgress, nullptr); }},
        NullContextCase{"scenes/update_executor_scene_reboot.cpp", "update_executor_reboot_scene_on_exit",
                        [] { update_executor_reboot_scene_on_exit(nullptr); }},
        NullContextCase{
            "update_executor.cpp", "update_executor_task_on_progress",
            [] { update_executor_task_on_progress("", UpdateExecutorTaskStageProgress, 1, nullptr); }},
        NullContextCase{"update_executor.cpp", "update_executor_free",
                        [] { update_executor_free(nullptr); }}));

} // namespace

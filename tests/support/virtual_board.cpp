/*
 * Extends the simulated board so that a test can run its own code on the simulated machine, either
 * by booting the image or by running a body on one kernel task. For a body it optionally sets up
 * the clock, initialises the OS layer, creates the task and starts the scheduler; the run ends
 * when the body returns or the time is up. Times are given in seconds and turned into absolute
 * deadlines counted from now, so a later run gets its full span.
 */
#include "tests/support/virtual_board.h"

#include <memory>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/bus.h"
#include "targets/board/clock/clock.h"
#include "targets/board/init/init.h"
#include "targets/board/startup/vectors.h"

namespace vtest {
namespace {

using vstm32::Machine;

// Memory for the statically created test task. The stack is 2048 words of 32 bits, 8 KiB, and the
// kernel is given its element count, not bytes.
struct TestTask {
    KernelTaskStatic tcb{};
    std::vector<uint32_t> stack = std::vector<uint32_t>(2048);
};

vstm32::Picoseconds seconds_to_picos(double seconds) {
    return static_cast<vstm32::Picoseconds>(seconds * static_cast<double>(vstm32::kPicosPerSecond));
}

} // namespace

vstm32::RunResult VirtualBoard::boot_for(double seconds) {
    return boot(now() + seconds_to_picos(seconds));
}

void VirtualBoard::install_irq(unsigned irq, CortexHandler handler, uint8_t priority) {
    // In the image's own table, so the board layer's later installs keep it.
    mavo_hal_vector_set(CortexExceptionIrq0 + irq, handler);
    machine().nvic().set_priority(16 + irq, priority);
    machine().nvic().set_enabled(irq, true);
}

vstm32::RunResult VirtualBoard::run_kernel_test(std::function<void()> body, double seconds) {
    // Kept in a member because the task entry below is a captureless lambda that receives just
    // this board through its void pointer.
    body_ = std::move(body);
    auto task = std::make_unique<TestTask>();
    return machine().run(
        [this, &task] {
            // The full clock, the tick and the switch, as the board's start-up leaves them.
            if (full_clock)
                mavo_hal_clock_init();
            mavo_hal_os_init();
            kernel_task_create_static(
                [](void* self) {
                    static_cast<VirtualBoard*>(self)->body_();
                    // A kernel task must not return from its entry, so the run is ended from
                    // inside it.
                    Machine::instance().end_run(vstm32::RunCause::Finished);
                },
                "test", static_cast<uint32_t>(task->stack.size()), this, 10, task->stack.data(), &task->tcb);
            kernel_start_scheduler();
        },
        now() + seconds_to_picos(seconds));
}

} // namespace vtest

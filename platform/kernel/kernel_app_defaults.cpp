// Defaults of the hooks the runtime normally supplies, so that the kernel links and runs on its own. They are
// weak: the runtime's definitions replace them.
#include "platform/kernel/kernel.h"

#include "platform/stm32u5/core/cortex.h"

namespace {

constexpr uint32_t kIdleStackWords = 128;
constexpr uint32_t kTimerStackWords = 256;

KernelTaskStatic idle_tcb;
uint32_t idle_stack[kIdleStackWords];
KernelTaskStatic timer_tcb;
uint32_t timer_stack[kTimerStackWords];

} // namespace

__attribute__((weak)) void kernel_app_get_idle_task_memory(KernelTaskStatic** tcb, uint32_t** stack,
                                                           uint32_t* stack_words) {
    *tcb = &idle_tcb;
    *stack = idle_stack;
    *stack_words = kIdleStackWords;
}

__attribute__((weak)) void kernel_app_get_timer_task_memory(KernelTaskStatic** tcb, uint32_t** stack,
                                                            uint32_t* stack_words) {
    *tcb = &timer_tcb;
    *stack = timer_stack;
    *stack_words = kTimerStackWords;
}

// Stops where a debugger would look, then sleeps for good.
__attribute__((weak)) void kernel_app_assert_failed(const char* file, int line) {
    cortex_bkpt();
    for (;;)
        cortex_wfi();
}

__attribute__((weak)) void kernel_app_task_switched_in(KernelTaskHandle task) {}

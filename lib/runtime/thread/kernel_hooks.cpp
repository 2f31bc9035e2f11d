// What the kernel asks of the runtime: memory for its own two tasks, the crash path for its assertions, and
// the stack guard move at every switch.
#include "platform/kernel/kernel.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "targets/board/cortex/mpu.h"

namespace {

constexpr uint32_t kIdleStackWords = 128;
constexpr uint32_t kTimerStackWords = 256;

void kernel_hooks_alloc_task(KernelTaskStatic** tcb, uint32_t** stack, uint32_t* stack_words,
                             uint32_t words) {
    *tcb = (KernelTaskStatic*)memmgr_alloc_from_pool(sizeof(KernelTaskStatic));
    *stack = (uint32_t*)memmgr_alloc_from_pool(words * sizeof(uint32_t));
    *stack_words = words;
}

} // namespace

void kernel_app_get_idle_task_memory(KernelTaskStatic** tcb, uint32_t** stack, uint32_t* stack_words) {
    kernel_hooks_alloc_task(tcb, stack, stack_words, kIdleStackWords);
}

void kernel_app_get_timer_task_memory(KernelTaskStatic** tcb, uint32_t** stack, uint32_t* stack_words) {
    kernel_hooks_alloc_task(tcb, stack, stack_words, kTimerStackWords);
}

void kernel_app_assert_failed(const char* file, int line) {
    mavo_crash("FreeRTOS Assert");
}

// The guard sits at the bottom of the stack buffer the task was created with.
void kernel_app_task_switched_in(KernelTaskHandle task) {
    mavo_hal_mpu_set_stack_protection(task->stack);
}

// Runtime bring-up around the scheduler, and the Init thread's body.
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/memmgr/cjson_heap.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/startup/startup.h"
#include "lib/runtime/thread/thread.h"
#include "platform/kernel/kernel.h"
#include "targets/board/init/init.h"

namespace {

// Makes mavo_init and mavo_run fatal in an interrupt, with interrupts masked or once the scheduler
// runs.
void runtime_check_before_scheduler(void) {
    mavo_check(!mavo_kernel_is_irq_or_masked());
    mavo_check(!mavo_kernel_is_running());
}

} // namespace

void mavo_init(void) {
    runtime_check_before_scheduler();
    mavo_thread_init();
    mavo_log_init();
    mavo_record_init();
    cjson_use_system_heap();
}

void mavo_run(void) {
    runtime_check_before_scheduler();
    kernel_start_scheduler();
}

void mavo_background(void) {
    mavo_thread_scrub();
}

// The hardware layer comes up before vantrel_init starts services that may use it. mavo_background
// never returns, which is why this body ends without a return value.
int32_t init_task(void* context) {
    mavo_hal_init();
    vantrel_init();
    mavo_thread_set_current_priority(MavoThreadPriorityHighest);
    mavo_background();
}

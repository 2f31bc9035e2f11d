// The reset vector and main. The board restores the image's data and zeroes its BSS before every reset, so
// the copy of the initialised data (an identity in this RAM image) and the BSS clearing are done already, and
// the image has no static constructors; what is left is the board's SystemInit and main.
#include "lib/runtime/check/check.h"
#include "lib/runtime/startup/startup.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/core/cortex.h"
#include "targets/board/init/init.h"
#include "targets/board/startup/vectors.h"

#define INIT_THREAD_STACK_SIZE 4096u

// Hidden: the host process that runs the image has a main of its own.
extern "C" __attribute__((visibility("hidden"))) int main(void);

int main(void) {
    mavo_init();
    mavo_hal_init_early();
    MavoThread* init_thread = mavo_thread_alloc_ex("Init", INIT_THREAD_STACK_SIZE, init_task, NULL);
    mavo_thread_set_priority(init_thread, MavoThreadPriorityInit);
    mavo_thread_start(init_thread);
    mavo_run();
    mavo_crash("Kernel is Dead");
}

void Reset_Handler(void) {
    SystemInit();
    main();
    for (;;) {
        cortex_wfi();
    }
}

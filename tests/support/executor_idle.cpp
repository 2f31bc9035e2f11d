/*
 * Sends "end 0" and its terminating zero to the update trace port, byte by byte, then waits on
 * flags forever.
 */
#include "tests/support/executor_idle.h"

#include "lib/runtime/thread/thread.h"
#include "targets/board/trace/trace.h"

extern "C" int32_t update_executor_srv(void*) {
    for (const char* c = "end 0";; c++) {
        mavo_hal_trace_put(MAVO_HAL_TRACE_PORT_UPDATE, static_cast<uint8_t>(*c));
        if (*c == 0)
            break;
    }
    for (;;)
        mavo_thread_flags_wait(1, MavoFlagWaitAny, MavoWaitForever);
}

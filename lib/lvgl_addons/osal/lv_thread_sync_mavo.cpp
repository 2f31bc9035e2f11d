// The toolkit's one-waiter signal on thread flags: the waiter is recorded, and a signal given while nobody
// waits is kept (once, however often it is given) for the next wait.
#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "platform/toolkit/osal/lv_os.h"

#define LV_THREAD_SYNC_FLAG 1u

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    mavo_assert(sync);
    sync->waiter = nullptr;
    sync->signalled = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    mavo_assert(sync);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    if (sync->signalled) {
        sync->signalled = false;
        __mavo_critical_exit(critical);
        return LV_RESULT_OK;
    }
    // A second waiter would take the first one's place, and the first would wait for ever.
    mavo_check(sync->waiter == nullptr);
    sync->waiter = mavo_thread_get_current_id();
    __mavo_critical_exit(critical);
    // A signal between the exit and the wait is not lost: it sets the flag this wait then finds.
    uint32_t flags = mavo_thread_flags_wait(LV_THREAD_SYNC_FLAG, MavoFlagWaitAny, MavoWaitForever);
    return (flags & MavoFlagError) ? LV_RESULT_INVALID : LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    mavo_assert(sync);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    MavoThreadId waiter = (MavoThreadId)sync->waiter;
    sync->waiter = nullptr;
    if (waiter == nullptr) {
        sync->signalled = true;
    }
    __mavo_critical_exit(critical);
    if (waiter != nullptr) {
        mavo_thread_flags_set(waiter, LV_THREAD_SYNC_FLAG);
    }
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    mavo_assert(sync);
    return LV_RESULT_OK;
}

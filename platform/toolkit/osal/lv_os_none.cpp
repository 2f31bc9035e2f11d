// Without an operating system, for host programs: no threads (the toolkit then renders on the calling
// thread), mutexes that never block, and a signal that must be given before it is waited for.
#include "platform/toolkit/osal/lv_os.h"

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio,
                           void (*callback)(void* user_data), size_t stack_size, void* user_data) {
    return LV_RESULT_INVALID;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    return LV_RESULT_INVALID;
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    sync->waiter = nullptr;
    sync->signalled = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    if (!sync->signalled) {
        return LV_RESULT_INVALID; // nothing could ever signal it
    }
    sync->signalled = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    sync->signalled = true;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    return LV_RESULT_OK;
}

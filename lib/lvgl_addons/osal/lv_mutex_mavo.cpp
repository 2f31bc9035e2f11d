// Toolkit mutexes, its global lock among them, are normal (not recursive) MavoMutexes: a thread that takes
// one twice waits for itself.
#include "lib/runtime/check/check.h"
#include "lib/runtime/sync/sync.h"
#include "platform/toolkit/osal/lv_os.h"

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    mavo_assert(mutex);
    mutex->mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    mavo_assert(mutex);
    MavoStatus status = mavo_mutex_acquire((MavoMutex*)mutex->mutex, MavoWaitForever);
    return status == MavoStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    mavo_assert(mutex);
    MavoStatus status = mavo_mutex_release((MavoMutex*)mutex->mutex);
    return status == MavoStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    mavo_assert(mutex);
    mavo_mutex_free((MavoMutex*)mutex->mutex);
    mutex->mutex = nullptr;
    return LV_RESULT_OK;
}

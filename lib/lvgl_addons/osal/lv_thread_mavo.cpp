// Toolkit threads are MavoThreads; the toolkit never ends the ones it starts (its render thread lives for
// the life of the system), so deleting one is not supported.
#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/thread.h"
#include "platform/toolkit/osal/lv_os.h"

// Indexed by lv_thread_prio_t.
static const MavoThreadPriority LV_THREAD_PRIORITIES[] = {
    MavoThreadPriorityLowest, MavoThreadPriorityLow,     MavoThreadPriorityNormal,
    MavoThreadPriorityHigh,   MavoThreadPriorityHighest,
};
static_assert(sizeof(LV_THREAD_PRIORITIES) / sizeof(LV_THREAD_PRIORITIES[0]) == LV_THREAD_PRIO_HIGHEST + 1);

static int32_t lv_thread_body(void* context) {
    lv_thread_t* thread = (lv_thread_t*)context;
    thread->callback(thread->user_data);
    return 0;
}

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio,
                           void (*callback)(void* user_data), size_t stack_size, void* user_data) {
    mavo_assert(thread);
    mavo_assert(callback);
    mavo_check(prio <= LV_THREAD_PRIO_HIGHEST);
    // Filled in before the start: a thread of higher priority than the caller runs at once.
    thread->callback = callback;
    thread->user_data = user_data;
    MavoThread* mavo_thread = mavo_thread_alloc_ex(name, (uint32_t)stack_size, lv_thread_body, thread);
    mavo_thread_set_priority(mavo_thread, LV_THREAD_PRIORITIES[prio]);
    thread->thread = mavo_thread;
    mavo_thread_start(mavo_thread);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    mavo_assert(thread);
    mavo_crash("MavoOsal: Cannot delete threads");
}

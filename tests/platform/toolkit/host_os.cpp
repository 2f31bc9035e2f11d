/*
 * Implements the toolkit's threads, mutexes and syncs with the standard library, and records what
 * tests ask about. One record describes the first thread to run, the other counts holds per mutex;
 * each has its own lock, as tests read them from other threads.
 */
#include "tests/platform/toolkit/host_os.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

std::mutex threads_mutex;
std::condition_variable threads_cv;
bool any_thread = false;
vtest::HostThread first_thread;

std::mutex holds_mutex;
std::map<void*, int> holds;

struct HostSync {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

} // namespace

namespace vtest {

HostThread first_host_thread() {
    std::unique_lock lock(threads_mutex);
    // Blocks for as long as no thread has run; any_thread is never reset, so later calls return at
    // once.
    threads_cv.wait(lock, [] { return any_thread; });
    return first_thread;
}

int host_mutex_holds(void* handle) {
    std::lock_guard lock(holds_mutex);
    auto found = holds.find(handle);
    return found == holds.end() ? 0 : found->second;
}

void* host_mutex_held_once() {
    std::lock_guard lock(holds_mutex);
    // Released mutexes stay in the map with a count of 0, so an entry alone does not mean held.
    for (const auto& [handle, count] : holds) {
        if (count == 1) {
            return handle;
        }
    }
    return nullptr;
}

} // namespace vtest

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio,
                           void (*callback)(void* user_data), size_t stack_size, void* user_data) {
    thread->callback = callback;
    thread->user_data = user_data;
    std::thread host([=] {
        {
            std::lock_guard lock(threads_mutex);
            if (!any_thread) {
                // Filled in before the callback runs. The name is copied here, on the new thread,
                // so the caller's string must live until then.
                first_thread = {name, prio, stack_size, std::this_thread::get_id()};
                any_thread = true;
            }
        }
        threads_cv.notify_all();
        callback(user_data);
    });
    // Destroying a std::thread that is still joinable would end the program.
    host.detach();
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t*) {
    return LV_RESULT_INVALID;
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    mutex->mutex = new std::mutex;
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    static_cast<std::mutex*>(mutex->mutex)->lock();
    // Counted only once the lock is obtained, so waiting threads don't show. Blocking with
    // holds_mutex taken would keep the owner from unlocking.
    std::lock_guard lock(holds_mutex);
    holds[mutex->mutex]++;
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    {
        // Lowered before the release; otherwise the next owner could add its hold first and the
        // count would briefly read 2.
        std::lock_guard lock(holds_mutex);
        holds[mutex->mutex]--;
    }
    static_cast<std::mutex*>(mutex->mutex)->unlock();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    {
        std::lock_guard lock(holds_mutex);
        // A later mutex may get the same address and must not inherit this count.
        holds.erase(mutex->mutex);
    }
    delete static_cast<std::mutex*>(mutex->mutex);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    sync->waiter = new HostSync;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    auto* s = static_cast<HostSync*>(sync->waiter);
    std::unique_lock lock(s->mutex);
    s->cv.wait(lock, [s] { return s->signalled; });
    // Each wait uses up the signal. One sent before the wait is kept in the flag, but two in a row
    // wake only one wait.
    s->signalled = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    auto* s = static_cast<HostSync*>(sync->waiter);
    {
        std::lock_guard lock(s->mutex);
        s->signalled = true;
    }
    s->cv.notify_one();
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t*) {
    return LV_RESULT_OK;
}

#pragma once

// What the toolkit needs from the operating system: threads, mutexes and a one-waiter signal. A program
// links one implementation: the system's OS layer in the image, vantrel_toolkit_os_none in host programs
// without the system (no threads, so everything runs on the calling thread).

#include "platform/toolkit/misc/lv_types.h"

#include <cstddef>
#include <cstdint>

typedef enum : uint8_t {
    LV_THREAD_PRIO_LOWEST = 0,
    LV_THREAD_PRIO_LOW,
    LV_THREAD_PRIO_MID,
    LV_THREAD_PRIO_HIGH,
    LV_THREAD_PRIO_HIGHEST,
} lv_thread_prio_t;

typedef struct {
    void* thread; // the system's thread
    void (*callback)(void* user_data);
    void* user_data;
} lv_thread_t;

typedef struct {
    void* mutex; // the system's mutex
} lv_mutex_t;

// A signal that one thread waits for; a signal given while nobody waits is kept for the next wait.
typedef struct {
    void* waiter;
    bool signalled;
} lv_thread_sync_t;

// Starts callback(user_data) in a new thread.
lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio,
                           void (*callback)(void* user_data), size_t stack_size, void* user_data);
lv_result_t lv_thread_delete(lv_thread_t* thread);

// A mutex that one thread may hold once at a time (not recursive).
lv_result_t lv_mutex_init(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock(lv_mutex_t* mutex);
lv_result_t lv_mutex_unlock(lv_mutex_t* mutex);
lv_result_t lv_mutex_delete(lv_mutex_t* mutex);

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync);

// The toolkit's global lock: every thread but the one running lv_timer_handler holds it around toolkit
// calls; lv_timer_handler takes it itself.
void lv_lock(void);
void lv_unlock(void);

// Creates the global lock (lv_init); lv_deinit deletes it.
void lv_os_init(void);
void lv_os_deinit(void);

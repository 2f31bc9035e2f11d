#pragma once
// Thread object over one kernel task, created in memory the runtime supplies: name and application id, a
// lifecycle with a state callback, a return code, join, a reaper that deletes finished tasks on the Init
// thread, thread flags, optional per-thread heap accounting and a per-thread output buffer.
//
// Misuse (NULL thread, configuring a thread that is not stopped, bad sizes) is fatal; flag functions return
// MavoFlagError... values instead.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/runtime/common/status.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/kernel/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MavoString MavoString;

typedef enum {
    MavoThreadStateStopped = 0,
    MavoThreadStateStopping = 1,
    MavoThreadStateStarting = 2,
    MavoThreadStateRunning = 3,
} MavoThreadState;

typedef enum {
    MavoThreadPriorityIdle = 0,
    MavoThreadPriorityInit = 4,
    MavoThreadPriorityLowest = 14,
    MavoThreadPriorityLow = 15,
    MavoThreadPriorityNormal = 16,
    MavoThreadPriorityHigh = 17,
    MavoThreadPriorityHighest = 18,
    MavoThreadPriorityIsr = 31,
} MavoThreadPriority;

// A task handle; for a MavoThread it is the thread's own address.
typedef void* MavoThreadId;

typedef struct MavoThread MavoThread;
typedef int32_t (*MavoThreadCallback)(void* context);
typedef void (*MavoThreadStateCallback)(MavoThread* thread, MavoThreadState state, void* context);
typedef bool (*MavoThreadSignalCallback)(uint32_t signal, void* arg, void* context);
typedef void (*MavoThreadStdoutWriteCallback)(const char* data, size_t size, void* context);
typedef size_t (*MavoThreadStdinReadCallback)(char* buffer, size_t size, MavoWait timeout, void* context);

typedef struct {
    MavoThreadStdoutWriteCallback write_callback;
    MavoString* buffer;
    void* context;
} MavoThreadStdout;

typedef struct {
    MavoThreadStdinReadCallback read_callback;
    MavoString* unread_buffer;
    void* context;
} MavoThreadStdin;

struct MavoThread {
    KernelTaskStatic container; // first: the task handle is the thread's address
    uint32_t* stack_buffer;
    volatile MavoThreadState state;
    int32_t ret;
    MavoThreadCallback callback;
    void* context;
    MavoThreadStateCallback state_callback;
    void* state_context;
    MavoThreadSignalCallback signal_callback;
    void* signal_context;
    char* name;
    char* appid;
    MavoThreadPriority priority;
    size_t stack_size;
    size_t heap_size;
    MavoThreadStdout output;
    MavoThreadStdin input;
    bool is_service;
    bool heap_trace_enabled;
};

#define MAVO_THREAD_STACK_SIZE_MAX 262140u

MavoThread* mavo_thread_alloc(void);
MavoThread* mavo_thread_alloc_ex(const char* name, uint32_t stack_size, MavoThreadCallback callback,
                                 void* context);
// Object and stack from the never-freed pool; the thread must never return.
MavoThread* mavo_thread_alloc_service(const char* name, uint32_t stack_size, MavoThreadCallback callback,
                                      void* context);
void mavo_thread_free(MavoThread* thread);

// Setters require MavoThreadStateStopped.
void mavo_thread_set_name(MavoThread* thread, const char* name);
void mavo_thread_set_appid(MavoThread* thread, const char* appid);
void mavo_thread_set_stack_size(MavoThread* thread, size_t stack_size);
void mavo_thread_set_callback(MavoThread* thread, MavoThreadCallback callback);
void mavo_thread_set_context(MavoThread* thread, void* context);
void mavo_thread_set_priority(MavoThread* thread, MavoThreadPriority priority);
void mavo_thread_set_state_callback(MavoThread* thread, MavoThreadStateCallback callback);
// Also allowed in any state when called by the thread itself.
void mavo_thread_set_signal_callback(MavoThread* thread, MavoThreadSignalCallback callback, void* context);
MavoThreadSignalCallback mavo_thread_get_signal_callback(const MavoThread* thread);

void mavo_thread_start(MavoThread* thread);
// Waits until the reaper has marked the thread stopped.
bool mavo_thread_join(MavoThread* thread);
MavoThreadState mavo_thread_get_state(MavoThread* thread);
int32_t mavo_thread_get_return_code(MavoThread* thread);

MavoThreadId mavo_thread_get_id(MavoThread* thread);
MavoThreadId mavo_thread_get_current_id(void);
// NULL on tasks that are not MavoThreads.
MavoThread* mavo_thread_get_current(void);
// "system" from an interrupt, for NULL and for tasks without a MavoThread.
const char* mavo_thread_get_appid(MavoThreadId thread_id);

void mavo_thread_set_current_priority(MavoThreadPriority priority);
void mavo_thread_yield(void);

// Thread flags use bits 0-30; results with bit 31 set are errors.
uint32_t mavo_thread_flags_set(MavoThreadId thread_id, uint32_t flags);
uint32_t mavo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout);

// Runtime internals used by start-up.
void mavo_thread_init(void);
void mavo_thread_scrub(void) __attribute__((noreturn));
void mavo_thread_body(void* context);

#ifdef __cplusplus
}
#endif

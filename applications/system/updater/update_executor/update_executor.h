#pragma once
// The update executor service: creates the update worker, starts it at once and shows its run on both
// displays through four scenes (install, failure, success, reboot). The scenes change from the worker's
// progress callback, on the worker thread; the service thread itself only idles in its event loop.

#include <stdint.h>

#include "applications/system/updater/update_executor/worker/update_executor_task.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UpdateExecutor UpdateExecutor;

// Service entry: allocates the executor, runs its event loop, frees it.
int32_t update_executor_srv(void* context);

// Waits for the records "gui" and "storage"; the worker is running when it returns.
UpdateExecutor* update_executor_alloc(void);
// Waits for the worker's thread.
void update_executor_free(UpdateExecutor* executor);

// The worker's progress callback; context is the executor.
void update_executor_task_on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t progress,
                                      void* context);

#ifdef __cplusplus
}
#endif

#pragma once
// Stand-in for the update executor service until the GUI and the service exist: it takes the service's slot
// in the service table and starts the update worker as the service will (same thread, stack and callback
// shape), but shows nothing. Each progress report goes out as one record on ITM stimulus port 1, where the
// simulator reads it:
//   "progress <stage> <stage progress> <overall percent> <status text>" NUL
//   "end <worker return code>" NUL (once the worker thread has ended)

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The service thread's entry: starts the worker, waits for it, reports its end, then idles.
int32_t update_worker_standin_srv(void* context);

#ifdef __cplusplus
}
#endif

#pragma once
// Each progress report of the update as one record on the board's update trace port, for a debugger or the
// simulator to follow the run without reading the screens:
//   "progress <stage> <stage progress> <overall percent> <status text>" NUL
//   "end <worker result>" NUL once the run is over: 0 before the restart, -1 after the failure's report

#include <stdint.h>

#include "applications/system/updater/update_executor/worker/update_executor_task.h"

#ifdef __cplusplus
extern "C" {
#endif

void update_progress_trace_report(const char* status, UpdateExecutorTaskStage stage, uint8_t stage_progress,
                                  uint8_t overall_progress);
void update_progress_trace_end(int32_t worker_result);

#ifdef __cplusplus
}
#endif

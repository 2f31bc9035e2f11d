/*
 * Formats progress reports and the final result as text and writes them byte by byte to a trace
 * port. Both public functions build a string and give it to one helper, which sends it and frees
 * it.
 */
#include "applications/system/updater/update_executor/progress_trace/update_progress_trace.h"

#include "lib/runtime/string/string.h"
#include "targets/board/trace/trace.h"

// The whole record with its NUL, so the reader needs no other framing.
static void update_progress_trace_record(MavoString* record) {
    const char* text = mavo_string_get_cstr(record);
    // The test comes after the write so that the NUL goes out too: "end 0" is sent as six bytes.
    for (const char* c = text;; c++) {
        mavo_hal_trace_put(MAVO_HAL_TRACE_PORT_UPDATE, (uint8_t)*c);
        if (*c == 0) {
            break;
        }
    }
    mavo_string_free(record);
}

void update_progress_trace_report(const char* status, UpdateExecutorTaskStage stage, uint8_t stage_progress,
                                  uint8_t overall_progress) {
    MavoString* record =
        mavo_string_alloc_printf("progress %u %u %u %s", (unsigned)stage, (unsigned)stage_progress,
                                 (unsigned)overall_progress, status);
    update_progress_trace_record(record);
}

void update_progress_trace_end(int32_t worker_result) {
    update_progress_trace_record(mavo_string_alloc_printf("end %ld", (long)worker_result));
}

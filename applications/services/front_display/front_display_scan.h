#pragma once
// The row scan: 24 row steps a scan frame, each sending one byte of a table to the row register and bursting
// the grey clock, all in hardware. At the end of a scan frame it can hand one synchronisation point to the
// driver: the next row step's compare, where a frame transfer starts without disturbing the rows.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Rows off; the row timer stopped until start.
void front_display_scan_init(void);
void front_display_scan_deinit(void);
void front_display_scan_start(void);
// Rows on or off from the next bytes the scan sends.
void front_display_scan_output_enable(bool enable);
// One synchronisation point, after the current scan frame ends.
void front_display_scan_data_sync_enable(void);

#ifdef __cplusplus
}
#endif

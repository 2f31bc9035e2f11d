#pragma once

// The toolkit's build-time settings.

// Milliseconds between two refreshes of a display and between two animation steps.
#define LV_DEF_REFR_PERIOD 33
// Pixels per inch assumed for sizes that depend on it (the base object's default size).
#define LV_DPI_DEF 130
// Areas a display collects before it gives up and redraws the whole screen.
#define LV_INV_BUF_SIZE 32
// Passes of the layout over a screen before it stops looking for a steady state.
#define LV_LAYOUT_MAX_PASSES 16
// Stack of the software render thread, in bytes.
#define LV_DRAW_THREAD_STACK_SIZE 4096

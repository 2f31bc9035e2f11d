#pragma once

// Rendering: before a display's frame goes out, the layout runs, the areas that changed are redrawn into
// its buffer (on the render thread when the system has threads) and the whole frame is flushed.

// Starts the render thread when the OS layer can make one.
void lv_refr_init(void);

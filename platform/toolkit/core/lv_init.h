#pragma once

// Starts the toolkit once: the global lock, animations, the render thread and the image decoders.
void lv_init(void);
// Deletes every display, object, timer, animation, decoder and file-system driver; lv_init may follow.
void lv_deinit(void);
bool lv_is_initialized(void);

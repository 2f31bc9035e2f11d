#pragma once
// The LED driver chain: its configuration, the gamma and transmit-order tables, and frame transfers over the
// two-wire port by DMA, started at the row scan's synchronisation point. One chain, so one static driver.
// The first ten synchronised transfers after init carry a vsync command, the eleventh switches the rows on,
// and from the twelfth on every finished transfer calls the load-done callback (in interrupt context).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FrontDisplayCallback)(void* context);

// Configuration, and one empty frame sent at once.
void front_display_driver_init(uint8_t initial_brightness);
void front_display_driver_deinit(void);
// Empty frames through the synchronised path until the rows are about to be switched on.
void front_display_driver_start(void);
// Encodes frame_buf (72 x 16, blue, green, red) and arms its transfer for the next synchronisation point.
void front_display_driver_send_frame(const uint8_t* frame_buf);
// Waits until the last transfer has left the port, so the chain may lose power.
void front_display_driver_flush(void);
// Applies from the next frame encoded.
void front_display_driver_set_brightness(uint8_t brightness);
void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context);
// The scan's synchronisation point, in interrupt context.
void front_display_driver_vsync_trig(void);
void front_display_driver_send_buf_start(void);

#ifdef __cplusplus
}
#endif

#pragma once
// The service's record and its L8-to-L4 conversion.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "applications/services/back_display/back_display.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"

#define BACK_DISPLAY_WIDTH 160
#define BACK_DISPLAY_HEIGHT 80
#define BACK_DISPLAY_L8_FRAME_SIZE (BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT)
#define BACK_DISPLAY_L4_FRAME_SIZE (BACK_DISPLAY_L8_FRAME_SIZE / 2)

// Custom events of the service's loop, handled in this order when several arrive together.
typedef enum {
    BackDisplayEventFrame = 0x01,     // a converted frame waits in draw_buffer
    BackDisplayEventFrameSync = 0x02, // the controller's frame-sync pulse
    BackDisplayEventContrast = 0x04,
    BackDisplayEventGammaTable = 0x08,
    BackDisplayEventSleep = 0x10,
} BackDisplayEvent;

struct BackDisplaySrv {
    MavoEventLoop* event_loop;
    uint8_t data[2][BACK_DISPLAY_L4_FRAME_SIZE];
    MavoMutex* buffers_mutex;  // guards the two buffer pointers
    uint8_t* send_buffer;      // what the next panel write sends
    uint8_t* draw_buffer;      // what the next frame is converted into
    bool dirty;                // send_buffer holds a frame not yet written
    MavoMutex* property_mutex; // guards the panel properties below
    BackDisplayGammaTable gamma_table;
    uint8_t sensor_contrast;
    size_t sleep_holders; // the panel sleeps while this is not 0
};

static_assert(BACK_DISPLAY_L4_FRAME_SIZE == SSD1320_FRAME_SIZE, "the panel's frame");
static_assert(sizeof(BackDisplayGammaTable) == 15, "one level for each grey above 0");

// out[i] = the high nibble of in[2i+1], over the high nibble of in[2i] as the low one; pixels pixels in.
void buffer_l8_to_l4(const uint8_t* in, uint8_t* out, size_t pixels);

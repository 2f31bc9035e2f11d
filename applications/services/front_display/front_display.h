#pragma once
// The front display service: takes 72x16 RGB888 frames from the GUI, owns the LED matrix's power, brightness
// and fades, and sends each frame to the LED driver chain in step with the row scan. It runs on the thread
// "FrontDisplaySrv" and publishes its record as "front_display".

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FRONT_DISPLAY "front_display"

typedef struct FrontDisplaySrv FrontDisplaySrv;

// Service entry: builds the service and runs its event loop for ever.
int32_t front_display_srv(void* context);

// A whole frame (3 bytes a pixel in blue, green, red order, row-major, 216 bytes a row). Returns once the
// service has taken it: the caller may reuse frame_buffer at once.
void front_display_draw(FrontDisplaySrv* front_display, const uint8_t* frame_buffer);

#ifdef __cplusplus
}
#endif

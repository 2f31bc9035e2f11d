#pragma once
// The back display service: takes 8-bit grey frames, converts them to the panel's 4-bit format into a double
// buffer, and writes the newest one to the OLED right after the controller's frame-sync pulse, so a frame
// is never written while the panel scans it out. It runs on the thread "BackDisplaySrv" and publishes its
// record as "back_display".

#include <stdint.h>

#include "lib/drivers/ssd1320/ssd1320.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_BACK_DISPLAY "back_display"

typedef struct BackDisplaySrv BackDisplaySrv;

// The controller's grey-scale levels for grey 1..15.
typedef SSD1320GrayscaleTable BackDisplayGammaTable;

// Service entry: builds the service and runs its event loop for ever.
int32_t back_display_srv(void* context);

// A whole L8 frame (one byte a pixel, 0 black to 255 white, row-major, 160 bytes a row). Returns once it is
// converted: the caller may reuse data at once.
void back_display_draw(BackDisplaySrv* back_display, const uint8_t* data);

uint32_t back_display_get_width(void);
uint32_t back_display_get_height(void);

#ifdef __cplusplus
}
#endif

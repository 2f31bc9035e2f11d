#pragma once
// The real-time clock on the 32.768 kHz crystal, in the backup domain: it keeps counting across resets.

#include <stdint.h>

#include "lib/toolbox/datetime/datetime.h"

#ifdef __cplusplus
extern "C" {
#endif

// A calendar reading with the milliseconds of the sub-second counter.
typedef struct {
    DateTime datetime;
    uint16_t millisecond;
} DateTimeMs;

// Starts the crystal and the calendar unless they run already.
void mavo_hal_rtc_init_early(void);
void mavo_hal_rtc_deinit_early(void);
void mavo_hal_rtc_init(void);

// Not from interrupts. Waits (yielding) up to 1 s for the calendar to be synchronised.
void mavo_hal_rtc_get_datetime(DateTimeMs* datetime);
// Seconds since 1970 of the current date and time.
uint32_t mavo_hal_rtc_get_timestamp(void);
// Years 2000..2099.
void mavo_hal_rtc_set_datetime(const DateTime* datetime);

#ifdef __cplusplus
}
#endif

#pragma once

// Time for the toolkit: a millisecond tick and a blocking delay, both supplied by the system.

#include <cstdint>

typedef uint32_t (*lv_tick_get_cb_t)(void);
typedef void (*lv_delay_cb_t)(uint32_t ms);

void lv_tick_set_cb(lv_tick_get_cb_t cb);
void lv_delay_set_cb(lv_delay_cb_t cb);

// Milliseconds from the tick callback; 0 without one.
uint32_t lv_tick_get(void);
// Milliseconds since prev_tick, across the tick's wrap-around.
uint32_t lv_tick_elaps(uint32_t prev_tick);
// Waits through the delay callback; returns at once without one.
void lv_delay_ms(uint32_t ms);

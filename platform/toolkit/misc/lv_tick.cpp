/*
 * Gives the toolkit its time through two replaceable callbacks.
 */
#include "platform/toolkit/misc/lv_tick.h"

static lv_tick_get_cb_t tick_get_cb;
static lv_delay_cb_t delay_cb;

void lv_tick_set_cb(lv_tick_get_cb_t cb) {
    tick_get_cb = cb;
}

void lv_delay_set_cb(lv_delay_cb_t cb) {
    delay_cb = cb;
}

uint32_t lv_tick_get(void) {
    return tick_get_cb ? tick_get_cb() : 0;
}

uint32_t lv_tick_elaps(uint32_t prev_tick) {
    // Unsigned subtraction survives the wrap-around: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return lv_tick_get() - prev_tick;
}

void lv_delay_ms(uint32_t ms) {
    if (delay_cb) {
        delay_cb(ms);
    }
}

#pragma once

// Timers run by lv_timer_handler: each fires when its period has passed since it last ran, a given
// number of times (then it is deleted) or for ever. Callbacks may create and delete timers.

#include <cstdint>

#define LV_NO_TIMER_READY 0xFFFFFFFF

struct lv_timer_t;
typedef void (*lv_timer_cb_t)(lv_timer_t* timer);

struct lv_timer_t {
    uint32_t period;
    uint32_t last_run;
    lv_timer_cb_t timer_cb;
    void* user_data;
    int32_t repeat_count; // -1: for ever
    bool paused;
    lv_timer_t* next;
};

// Repeats for ever, first run one period from now.
lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data);
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count);
// Runs the timer at the next pass of the handler.
void lv_timer_ready(lv_timer_t* timer);
void* lv_timer_get_user_data(lv_timer_t* timer);

// Runs the due timers under lv_lock; returns the milliseconds until the next one is due
// (LV_NO_TIMER_READY when none runs).
uint32_t lv_timer_handler(void);
// Runs lv_timer_handler when the time it last asked for has passed; for callers that poll often.
void lv_timer_periodic_handler(void);

// Deletes every timer (lv_deinit).
void lv_timer_core_deinit(void);

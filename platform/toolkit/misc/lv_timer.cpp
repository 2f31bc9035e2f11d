/*
 * Keeps the timers in a singly linked list, newest first, and runs the due ones in
 * lv_timer_handler. A pass walks the list, starts over when a callback changed it, then frees
 * timers whose count is used up and works out the wait until the next one. Creation and deletion
 * report through timer_list_changed, which the walk checks before it touches the next node.
 */
#include "platform/toolkit/misc/lv_timer.h"

#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"
#include "platform/toolkit/misc/lv_tick.h"
#include "platform/toolkit/osal/lv_os.h"

static lv_timer_t* timer_list;
static bool timer_list_changed; // a callback created or deleted a timer: the walk starts again
static bool timer_handler_running;
static uint32_t timer_periodic_last;
static uint32_t timer_periodic_wait;

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data) {
    lv_timer_t* timer = (lv_timer_t*)lv_malloc_zeroed(sizeof(lv_timer_t));
    timer->period = period;
    timer->last_run = lv_tick_get();
    timer->timer_cb = timer_xcb;
    timer->user_data = user_data;
    timer->repeat_count = -1;
    timer->next = timer_list;
    timer_list = timer;
    // The new head lies behind a walk in progress, so the flag makes the handler start over and
    // see it.
    timer_list_changed = true;
    return timer;
}

void lv_timer_delete(lv_timer_t* timer) {
    LV_ASSERT_NULL(timer);
    for (lv_timer_t** link = &timer_list; *link; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            lv_free(timer);
            timer_list_changed = true;
            return;
        }
    }
    LV_ASSERT_MSG(false, "not a timer");
}

void lv_timer_pause(lv_timer_t* timer) {
    LV_ASSERT_NULL(timer);
    timer->paused = true;
}

void lv_timer_resume(lv_timer_t* timer) {
    LV_ASSERT_NULL(timer);
    // last_run is not moved, so a timer whose period passed during the pause is due at once.
    timer->paused = false;
}

void lv_timer_set_period(lv_timer_t* timer, uint32_t period) {
    LV_ASSERT_NULL(timer);
    timer->period = period;
}

void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count) {
    LV_ASSERT_NULL(timer);
    timer->repeat_count = repeat_count;
}

void lv_timer_ready(lv_timer_t* timer) {
    LV_ASSERT_NULL(timer);
    // With tick 1000 and period 30 this stores 969, so 31 ms count as elapsed and the timer is
    // due.
    timer->last_run = lv_tick_get() - timer->period - 1;
}

void* lv_timer_get_user_data(lv_timer_t* timer) {
    LV_ASSERT_NULL(timer);
    return timer->user_data;
}

static bool timer_is_due(const lv_timer_t* timer) {
    return !timer->paused && timer->repeat_count != 0 && lv_tick_elaps(timer->last_run) >= timer->period;
}

// Runs the timer if it is due; true when it ran.
static bool timer_exec(lv_timer_t* timer) {
    if (!timer_is_due(timer)) {
        return false;
    }
    // Both updates come before the callback, since it may free the timer; this order also lets
    // lv_timer_ready called inside it take effect.
    timer->last_run = lv_tick_get();
    if (timer->repeat_count > 0) {
        timer->repeat_count--;
    }
    // The callback may delete the timer; one whose count ran out is deleted after the walk.
    if (timer->timer_cb) {
        timer->timer_cb(timer);
    }
    return true;
}

static uint32_t timer_time_until_next(void) {
    uint32_t next = LV_NO_TIMER_READY;
    for (lv_timer_t* timer = timer_list; timer; timer = timer->next) {
        if (timer->paused || timer->repeat_count == 0) {
            continue;
        }
        uint32_t elapsed = lv_tick_elaps(timer->last_run);
        // Period 30 with 12 elapsed leaves 18; an overdue timer gives 0 instead of an unsigned
        // underflow.
        uint32_t left = elapsed >= timer->period ? 0 : timer->period - elapsed;
        if (left < next) {
            next = left;
        }
    }
    return next;
}

static void timer_delete_finished(void) {
    lv_timer_t** link = &timer_list;
    while (*link) {
        lv_timer_t* timer = *link;
        if (timer->repeat_count == 0) {
            *link = timer->next;
            lv_free(timer);
        } else {
            // The link moves on only past a kept timer; after a removal it already points at the
            // following one.
            link = &timer->next;
        }
    }
}

uint32_t lv_timer_handler(void) {
    // Checked before lv_lock, because the mutex is not recursive and a nested call would lock it
    // twice.
    if (timer_handler_running) {
        return 1; // a callback ran the handler again
    }
    lv_lock();
    timer_handler_running = true;
    bool again = true;
    while (again) {
        again = false;
        timer_list_changed = false;
        for (lv_timer_t* timer = timer_list; timer; timer = timer->next) {
            // The timer may be freed by now, so the loop is left before timer->next is read.
            if (timer_exec(timer) && timer_list_changed) {
                again = true; // the list changed under the walk: start over (ran timers are not due now)
                break;
            }
        }
    }
    timer_delete_finished();
    uint32_t next = timer_time_until_next();
    timer_handler_running = false;
    lv_unlock();
    return next;
}

void lv_timer_periodic_handler(void) {
    if (lv_tick_elaps(timer_periodic_last) >= timer_periodic_wait) {
        timer_periodic_wait = lv_timer_handler();
        // Read after the handler, as the wait it returned counts from the end of the pass.
        timer_periodic_last = lv_tick_get();
    }
}

void lv_timer_core_deinit(void) {
    while (timer_list) {
        lv_timer_t* next = timer_list->next;
        lv_free(timer_list);
        timer_list = next;
    }
    timer_list_changed = false;
    timer_handler_running = false;
    timer_periodic_last = 0;
    timer_periodic_wait = 0;
}

/*
 * Keeps the running animations in one linked list that a single timer steps. lv_anim_start copies
 * the caller's settings to the heap, links the copy at the head and wakes the timer; on each tick
 * anim_step adds the elapsed time, asks the path for a value and passes it to the exec callback.
 * Callbacks may start or delete animations, so anim_list_changed makes the walk begin again from
 * the head. lv_anim_core_init has to run before anything can step.
 */
#include "platform/toolkit/misc/lv_anim.h"

#include "platform/toolkit/lv_conf.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"
#include "platform/toolkit/misc/lv_tick.h"
#include "platform/toolkit/misc/lv_timer.h"

#include <cstring>

static lv_anim_t* anim_list;
// Paused whenever a tick leaves the list empty.
static lv_timer_t* anim_timer;
static bool anim_list_changed; // an exec or completed callback started or deleted an animation

void lv_anim_init(lv_anim_t* a) {
    memset(a, 0, sizeof(*a));
    a->duration = 500;
    a->repeat_cnt = 1;
    a->path_cb = lv_anim_path_linear;
}

void lv_anim_set_var(lv_anim_t* a, void* var) {
    a->var = var;
}

void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t exec_cb) {
    a->exec_cb = exec_cb;
}

void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end) {
    a->start_value = start;
    a->current_value = start;
    a->end_value = end;
}

void lv_anim_set_duration(lv_anim_t* a, uint32_t duration) {
    a->duration = duration;
}

void lv_anim_set_delay(lv_anim_t* a, uint32_t delay) {
    // The delay is stored as negative elapsed time: 200 ms starts at -200, and the path is first
    // asked once the count reaches 0.
    a->act_time = -(int32_t)delay;
}

void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t path_cb) {
    a->path_cb = path_cb;
}

void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t count) {
    a->repeat_cnt = count;
}

void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t delay) {
    a->repeat_delay = delay;
}

void lv_anim_set_completed_cb(lv_anim_t* a, lv_anim_completed_cb_t completed_cb) {
    a->completed_cb = completed_cb;
}

void lv_anim_set_user_data(lv_anim_t* a, void* user_data) {
    a->user_data = user_data;
}

uint32_t lv_anim_get_delay(const lv_anim_t* a) {
    return a->act_time < 0 ? (uint32_t)-a->act_time : 0;
}

static void anim_apply(lv_anim_t* a, int32_t value) {
    a->current_value = value;
    if (a->exec_cb) {
        a->exec_cb(a->var, value);
    }
}

lv_anim_t* lv_anim_start(const lv_anim_t* a) {
    LV_ASSERT_NULL(a);
    // Leaves one animation per var and callback; a null exec_cb removes all of var's. The argument
    // must not be the running copy itself, which is freed here before being read.
    lv_anim_delete(a->var, a->exec_cb);
    lv_anim_t* running = (lv_anim_t*)lv_malloc(sizeof(lv_anim_t));
    *running = *a;
    running->last_tick = lv_tick_get();
    running->next = anim_list;
    anim_list = running;
    anim_list_changed = true;
    if (anim_timer && anim_timer->paused) {
        // Steps come one period after the start, not at once for the time the timer was idle.
        anim_timer->last_run = running->last_tick;
        lv_timer_resume(anim_timer);
    }
    // Runs even when a delay is set, so the target holds the start value while it waits.
    anim_apply(running, running->start_value);
    return running;
}

bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb) {
    bool deleted = false;
    // Walks the links rather than the nodes, so the head is unlinked like any other entry.
    lv_anim_t** link = &anim_list;
    while (*link) {
        lv_anim_t* a = *link;
        if (a->var == var && (exec_cb == nullptr || a->exec_cb == exec_cb)) {
            *link = a->next;
            lv_free(a);
            deleted = true;
            anim_list_changed = true;
        } else {
            link = &a->next;
        }
    }
    return deleted;
}

lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb) {
    for (lv_anim_t* a = anim_list; a; a = a->next) {
        if (a->var == var && (exec_cb == nullptr || a->exec_cb == exec_cb)) {
            return a;
        }
    }
    return nullptr;
}

// From 0 to 100 over 500 ms, an act_time of 125 gives 100 * 125 / 500 = 25. The span is 64-bit so
// that distant end points don't overflow.
int32_t lv_anim_path_linear(const lv_anim_t* a) {
    if (a->duration == 0) {
        return a->end_value;
    }
    int64_t span = (int64_t)a->end_value - a->start_value;
    return (int32_t)(a->start_value + span * a->act_time / (int64_t)a->duration);
}

int32_t lv_anim_path_ease_out(const lv_anim_t* a) {
    if (a->duration == 0) {
        return a->end_value;
    }
    // 1 - (1 - t)^3 with t in 1/1024 steps.
    int64_t left = 1024 - (int64_t)a->act_time * 1024 / a->duration;
    // Halfway, left is 512, its cube over 1024 * 1024 is 128 and eased is 896, so a move from 0 to
    // 100 is already at 87.
    int64_t eased = 1024 - left * left * left / (1024 * 1024);
    int64_t span = (int64_t)a->end_value - a->start_value;
    return (int32_t)(a->start_value + span * eased / 1024);
}

// Advances one animation; true when it ended and was deleted.
static bool anim_step(lv_anim_t* a, uint32_t now) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
    a->act_time += (int32_t)(now - a->last_tick);
    a->last_tick = now;
    if (a->act_time < 0) {
        return false;
    }
    bool done = (uint32_t)a->act_time >= a->duration;
    if (done) {
        // A late tick must not carry the path beyond its end.
        a->act_time = (int32_t)a->duration;
    }
    anim_list_changed = false;
    anim_apply(a, a->path_cb(a));
    // Tested before a is touched again, since the callback may have freed it. If a finished
    // animation survives such a change, its repeat or completion is handled on the next tick.
    if (anim_list_changed || !done) {
        return anim_list_changed; // the callback deleted or started animations: the walk starts over
    }
    if (a->repeat_cnt == LV_ANIM_REPEAT_INFINITE || a->repeat_cnt > 1) {
        if (a->repeat_cnt != LV_ANIM_REPEAT_INFINITE) {
            a->repeat_cnt--;
        }
        a->act_time = -(int32_t)a->repeat_delay;
        return false;
    }
    // The animation is removed before the callback, which can therefore start a new one on the
    // same var. The callback gets a stack copy that is valid only during the call.
    lv_anim_t finished = *a;
    lv_anim_delete(a->var, a->exec_cb);
    if (finished.completed_cb) {
        finished.completed_cb(&finished);
    }
    return true;
}

static void anim_timer_cb(lv_timer_t* timer) {
    uint32_t now = lv_tick_get();
    bool again = true;
    while (again) {
        again = false;
        for (lv_anim_t* a = anim_list; a; a = a->next) {
            // Animations already stepped in this tick have last_tick equal to now, so restarting
            // the walk doesn't step them twice.
            if (a->last_tick != now && anim_step(a, now)) {
                again = true;
                break;
            }
        }
    }
    if (anim_list == nullptr) {
        lv_timer_pause(timer);
    }
}

void lv_anim_core_init(void) {
    anim_timer = lv_timer_create(anim_timer_cb, LV_DEF_REFR_PERIOD, nullptr);
    lv_timer_pause(anim_timer);
}

// Frees the animations without calling their completed callbacks.
void lv_anim_core_deinit(void) {
    while (anim_list) {
        lv_anim_t* next = anim_list->next;
        lv_free(anim_list);
        anim_list = next;
    }
    anim_timer = nullptr; // deleted with every other timer
}

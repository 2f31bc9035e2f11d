#pragma once

// Animations: a value moved from start to end over a duration, after a delay, along a path, handed to an
// exec callback at every step; optionally repeated. Steps run from a timer every LV_DEF_REFR_PERIOD ms.

#include <cstdint>

#define LV_ANIM_REPEAT_INFINITE 0xFFFFFFFF

typedef enum : uint8_t {
    LV_ANIM_OFF = 0,
    LV_ANIM_ON = 1,
} lv_anim_enable_t;

struct lv_anim_t;
typedef void (*lv_anim_exec_xcb_t)(void* var, int32_t value);
typedef int32_t (*lv_anim_path_cb_t)(const lv_anim_t* a);
typedef void (*lv_anim_completed_cb_t)(lv_anim_t* a);

struct lv_anim_t {
    void* var;
    lv_anim_exec_xcb_t exec_cb;
    lv_anim_path_cb_t path_cb;
    lv_anim_completed_cb_t completed_cb;
    void* user_data;
    int32_t start_value;
    int32_t current_value;
    int32_t end_value;
    uint32_t duration;
    int32_t act_time; // negative while waiting for the delay
    uint32_t repeat_delay;
    uint32_t repeat_cnt;
    uint32_t last_tick; // of the last step (running animations)
    lv_anim_t* next;
};

// Linear, 500 ms, no delay, played once.
void lv_anim_init(lv_anim_t* a);
void lv_anim_set_var(lv_anim_t* a, void* var);
void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t exec_cb);
void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end);
void lv_anim_set_duration(lv_anim_t* a, uint32_t duration);
void lv_anim_set_delay(lv_anim_t* a, uint32_t delay);
void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t path_cb);
void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t count);
void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t delay);
void lv_anim_set_completed_cb(lv_anim_t* a, lv_anim_completed_cb_t completed_cb);
void lv_anim_set_user_data(lv_anim_t* a, void* user_data);
uint32_t lv_anim_get_delay(const lv_anim_t* a);

// Starts a copy of a (its start value applied at once), replacing a running animation of the same var
// and exec callback; returns the running copy.
lv_anim_t* lv_anim_start(const lv_anim_t* a);
// Stops the animations of var with exec_cb (any callback when null); true when one was running.
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb);

int32_t lv_anim_path_linear(const lv_anim_t* a);
// Fast first, slowing towards the end.
int32_t lv_anim_path_ease_out(const lv_anim_t* a);

void lv_anim_core_init(void);
void lv_anim_core_deinit(void);

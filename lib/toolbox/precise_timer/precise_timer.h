#pragma once
// Spin-wait time-outs on the processor's free-running cycle counter, for short hardware waits. A timer is a
// plain value: nothing to free.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t start;          // cycle counter at creation
    uint32_t timeout_cycles; // processor cycles until expiry
} PreciseTimer;

typedef bool (*TimerConditionCallback)(void* context);

// timeout_us must stay below 0xFFFFFFFF / cycles per microsecond (fatal check), so one counter wrap covers
// it.
PreciseTimer precise_timer_create(uint32_t timeout_us);
bool precise_timer_is_expired(PreciseTimer timer);
// Polls the condition, then the expiry, until either holds; true only when the condition held before expiry.
bool precise_timer_wait_for(PreciseTimer timer, TimerConditionCallback condition_cb, void* context);

#ifdef __cplusplus
}
#endif

#pragma once
// The event loop's records, shared by the files of the loop. The map, the timer list, the timer queue and the
// tick belong to the owner thread alone; the waiting list, the pending queue and the custom bits are shared
// with other threads and interrupts and are only touched inside critical sections.

#include <stdint.h>

#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/event_loop/event_loop_list.h"
#include "lib/runtime/event_loop/event_loop_map.h"
#include "lib/runtime/thread/thread.h"

// The loop's bits on its thread's notification index 2.
#define MAVO_EVENT_LOOP_NOTIFY_INDEX 2u
typedef enum {
    MavoEventLoopFlagEvent = 1u << 0, // items are waiting
    MavoEventLoopFlagStop = 1u << 1,
    MavoEventLoopFlagTimer = 1u << 2,   // timer requests queued
    MavoEventLoopFlagPending = 1u << 3, // pending callbacks queued
    MavoEventLoopFlagCustom = 1u << 4,
    MavoEventLoopFlagAll = 0x1Fu,
} MavoEventLoopFlag;

typedef enum {
    MavoEventLoopStateStopped = 0,
    MavoEventLoopStateRunning = 1,
} MavoEventLoopState;

typedef enum {
    MavoEventLoopProcessStatusComplete = 0,
    MavoEventLoopProcessStatusIncomplete = 1, // still at level: queue again
    MavoEventLoopProcessStatusFreeLater = 2,  // unsubscribed during its callback
} MavoEventLoopProcessStatus;

typedef enum {
    MavoEventLoopTimerRequestNone = 0,
    MavoEventLoopTimerRequestStart = 1,
    MavoEventLoopTimerRequestStop = 2,
    MavoEventLoopTimerRequestFree = 3,
} MavoEventLoopTimerRequest;

struct MavoEventLoopItem {
    MavoEventLoop* owner; // NULL once unsubscribed while its callback runs
    MavoEventLoopEvent event;
    MavoEventLoopObject* object;
    const MavoEventLoopContract* contract;
    MavoEventLoopEventCallback callback;
    void* callback_context;
    MavoEventLoopNode waiting_node;
};

struct MavoEventLoopTimer {
    MavoEventLoop* owner;
    MavoEventLoopTimerCallback callback;
    void* context;
    uint32_t interval;
    uint32_t start_time;    // tick at which the current period began
    uint32_t next_interval; // interval the next start applies
    MavoEventLoopNode list_node;
    MavoEventLoopNode queue_node;
    MavoEventLoopTimerRequest request;
    bool active;
    bool periodic;
};

typedef struct MavoEventLoopPendingEntry {
    struct MavoEventLoopPendingEntry* next;
    MavoEventLoopPendingCallback callback;
    void* context;
} MavoEventLoopPendingEntry;

typedef struct {
    MavoEventLoopPendingEntry* head;
    MavoEventLoopPendingEntry* tail;
} MavoEventLoopPendingQueue;

typedef struct {
    uint32_t interval;
    uint32_t prev_time;
    MavoEventLoopTickCallback callback;
    void* callback_context;
} MavoEventLoopTick;

typedef struct {
    uint32_t events; // accumulated; touched only inside critical sections
    MavoEventLoopCustomCallback callback;
    void* context;
} MavoEventLoopCustom;

struct MavoEventLoop {
    MavoThreadId thread_id;
    volatile MavoEventLoopState state;
    MavoEventLoopItem* volatile current_item;
    MavoEventLoopMap tree;
    MavoEventLoopNode waiting_list;
    MavoEventLoopNode timer_list;
    MavoEventLoopNode timer_queue;
    MavoEventLoopPendingQueue pending_queue;
    MavoEventLoopTick tick;
    MavoEventLoopCustom custom;
};

// Sets loop bits on a thread, from any context.
void mavo_event_loop_notify_thread(MavoThreadId thread_id, uint32_t flags);
// Fatal unless called by the loop's thread.
void mavo_event_loop_check_owner(const MavoEventLoop* loop);

// Ticks left of a period of interval that began at start, 0 once it is over; wrap-around safe.
static inline uint32_t mavo_event_loop_time_remaining(uint32_t interval, uint32_t start, uint32_t now) {
    uint32_t elapsed = now - start;
    return elapsed >= interval ? 0 : interval - elapsed;
}

void mavo_event_loop_process_waiting(MavoEventLoop* loop);
void mavo_event_loop_timers_apply_requests(MavoEventLoop* loop);
bool mavo_event_loop_timers_fire_expired(MavoEventLoop* loop);
// Ticks until the first active timer expires, MavoWaitForever without one.
uint32_t mavo_event_loop_timers_wait_time(MavoEventLoop* loop);

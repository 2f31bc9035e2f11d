#pragma once
// The per-thread event loop: one thread waits on one notification word and runs, on itself, the callbacks of
// readable or writable queues, stream buffers and semaphores, of its timers, of a periodic tick, of pending
// callbacks and of custom event bits set from anywhere (interrupts included).
//
// Configuration calls belong to the thread that allocated the loop; only stop, custom events, pending
// callbacks and link notifications may come from elsewhere. Misuse is fatal.

#include <stdbool.h>
#include <stdint.h>

#include "lib/runtime/event_loop/event_loop_link.h"
#include "lib/runtime/sync/sync.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MavoEventLoop MavoEventLoop;
typedef struct MavoEventLoopTimer MavoEventLoopTimer;

typedef void (*MavoEventLoopEventCallback)(MavoEventLoopObject* object, void* context);
typedef void (*MavoEventLoopTimerCallback)(void* context);
typedef void (*MavoEventLoopTickCallback)(void* context);
typedef void (*MavoEventLoopCustomCallback)(uint32_t events, void* context);
typedef void (*MavoEventLoopPendingCallback)(void* context);

typedef enum {
    MavoEventLoopTimerTypeOnce = 0,
    MavoEventLoopTimerTypePeriodic = 1,
} MavoEventLoopTimerType;

// Signals a thread hands to its signal callback; the loop stops on Exit.
typedef enum {
    MavoSignalExit = 0,
    MavoSignalAboutToExit = 1,
    MavoSignalCustom = 100,
} MavoSignal;

MavoEventLoop* mavo_event_loop_alloc(void);
void mavo_event_loop_free(MavoEventLoop* loop);
// Runs until stopped; may be run again afterwards. Work that arrived together with the stop (waiting items,
// timer requests, pending callbacks, custom events) is kept for the next run.
void mavo_event_loop_run(MavoEventLoop* loop);
// From any thread or interrupt: run returns after the pass in progress.
void mavo_event_loop_stop(MavoEventLoop* loop);

// One subscription per object and loop, and one item per direction per object. event is In or Out, with
// MavoEventLoopEventFlagEdge and/or MavoEventLoopEventFlagOnce.
void mavo_event_loop_subscribe_message_queue(MavoEventLoop* loop, MavoMessageQueue* queue,
                                             MavoEventLoopEvent event, MavoEventLoopEventCallback callback,
                                             void* context);
void mavo_event_loop_subscribe_stream_buffer(MavoEventLoop* loop, MavoStreamBuffer* buffer,
                                             MavoEventLoopEvent event, MavoEventLoopEventCallback callback,
                                             void* context);
void mavo_event_loop_subscribe_semaphore(MavoEventLoop* loop, MavoSemaphore* semaphore,
                                         MavoEventLoopEvent event, MavoEventLoopEventCallback callback,
                                         void* context);
void mavo_event_loop_unsubscribe(MavoEventLoop* loop, MavoEventLoopObject* object);

// Timers: start, restart, stop and free only queue a request; the loop applies it on its next pass, so only
// the last request made before then counts.
MavoEventLoopTimer* mavo_event_loop_timer_alloc(MavoEventLoop* loop, MavoEventLoopTimerCallback callback,
                                                MavoEventLoopTimerType type, void* context);
void mavo_event_loop_timer_start(MavoEventLoopTimer* timer, uint32_t interval);
void mavo_event_loop_timer_restart(MavoEventLoopTimer* timer);
void mavo_event_loop_timer_stop(MavoEventLoopTimer* timer);
void mavo_event_loop_timer_free(MavoEventLoopTimer* timer);
uint32_t mavo_event_loop_timer_get_remaining_time(const MavoEventLoopTimer* timer);
uint32_t mavo_event_loop_timer_get_interval(const MavoEventLoopTimer* timer);
// False for a start the loop has not applied yet.
bool mavo_event_loop_timer_is_running(const MavoEventLoopTimer* timer);

// A NULL callback disables the tick; otherwise interval must be non-zero. The period starts now.
void mavo_event_loop_tick_set(MavoEventLoop* loop, uint32_t interval, MavoEventLoopTickCallback callback,
                              void* context);

void mavo_event_loop_set_custom_event_callback(MavoEventLoop* loop, MavoEventLoopCustomCallback callback,
                                               void* context);
// From any thread or interrupt: the bits accumulate until the loop delivers them in one callback.
void mavo_event_loop_set_custom_event(MavoEventLoop* loop, uint32_t events);

// From any thread (it allocates, so not from interrupts): callback(context) runs once on the loop's thread.
void mavo_event_loop_pend_callback(MavoEventLoop* loop, MavoEventLoopPendingCallback callback, void* context);

// Thread signal hook installed by mavo_event_loop_alloc; context is the loop.
bool mavo_event_loop_signal_callback(uint32_t signal, void* arg, void* context);

#ifdef __cplusplus
}
#endif

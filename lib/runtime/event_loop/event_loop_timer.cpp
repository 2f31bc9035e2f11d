// Loop timers: requests from the owner are queued and applied on the loop's next pass; active timers sit in
// a list sorted by remaining time.

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop_internal.h"
#include "platform/kernel/kernel.h"

static uint32_t mavo_event_loop_timer_remaining(const MavoEventLoopTimer* timer, uint32_t now) {
    return mavo_event_loop_time_remaining(timer->interval, timer->start_time, now);
}

// Only the owner thread may allocate. The request, active flag, interval and links are not set
// here, so the code relies on malloc giving zero-filled blocks, as pvPortMalloc does.
MavoEventLoopTimer* mavo_event_loop_timer_alloc(MavoEventLoop* loop, MavoEventLoopTimerCallback callback,
                                                MavoEventLoopTimerType type, void* context) {
    mavo_event_loop_check_owner(loop);
    mavo_check(callback);
    mavo_check(type == MavoEventLoopTimerTypeOnce || type == MavoEventLoopTimerTypePeriodic);
    MavoEventLoopTimer* timer = (MavoEventLoopTimer*)malloc(sizeof(MavoEventLoopTimer));
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->periodic = type == MavoEventLoopTimerTypePeriodic;
    return timer;
}

// Records what to do and wakes the loop; the timer list itself stays untouched until
// mavo_event_loop_timers_apply_requests. A request other than None means that queue_node is in the
// loop's timer queue, and both must change together. After a free request no further request is
// accepted.
static void mavo_event_loop_timer_request(MavoEventLoopTimer* timer, MavoEventLoopTimerRequest request) {
    mavo_check(timer);
    MavoEventLoop* loop = timer->owner;
    mavo_event_loop_check_owner(loop);
    mavo_check(timer->request != MavoEventLoopTimerRequestFree);
    // Only the last request before the next pass counts.
    if (timer->request != MavoEventLoopTimerRequestNone)
        mavo_event_loop_list_remove(&timer->queue_node);
    timer->request = request;
    mavo_event_loop_list_push_back(&loop->timer_queue, &timer->queue_node);
    mavo_event_loop_notify_thread(loop->thread_id, MavoEventLoopFlagTimer);
}

static void mavo_event_loop_timer_request_start(MavoEventLoopTimer* timer, uint32_t interval) {
    mavo_check(timer);
    // A periodic interval of 0 would later be a division by zero in
    // mavo_event_loop_timers_fire_expired.
    mavo_check(!timer->periodic || interval != 0);
    mavo_check(timer->request != MavoEventLoopTimerRequestFree);
    // Kept apart from interval, because an active timer is still sorted and measured by its old
    // interval until the request is applied.
    timer->next_interval = interval;
    mavo_event_loop_timer_request(timer, MavoEventLoopTimerRequestStart);
}

void mavo_event_loop_timer_start(MavoEventLoopTimer* timer, uint32_t interval) {
    mavo_event_loop_timer_request_start(timer, interval);
}

void mavo_event_loop_timer_restart(MavoEventLoopTimer* timer) {
    mavo_check(timer);
    // Takes the interval of the last start that was applied.
    mavo_event_loop_timer_request_start(timer, timer->interval);
}

void mavo_event_loop_timer_stop(MavoEventLoopTimer* timer) {
    mavo_event_loop_timer_request(timer, MavoEventLoopTimerRequestStop);
}

void mavo_event_loop_timer_free(MavoEventLoopTimer* timer) {
    mavo_event_loop_timer_request(timer, MavoEventLoopTimerRequestFree);
}

uint32_t mavo_event_loop_timer_get_remaining_time(const MavoEventLoopTimer* timer) {
    mavo_check(timer);
    mavo_event_loop_check_owner(timer->owner);
    return mavo_event_loop_timer_remaining(timer, kernel_get_tick_count());
}

uint32_t mavo_event_loop_timer_get_interval(const MavoEventLoopTimer* timer) {
    mavo_check(timer);
    mavo_event_loop_check_owner(timer->owner);
    return timer->interval;
}

// Tells the applied state: a timer just started reports false until the loop's next pass, and a
// one-shot timer already reports false inside its own callback.
bool mavo_event_loop_timer_is_running(const MavoEventLoopTimer* timer) {
    mavo_check(timer);
    mavo_event_loop_check_owner(timer->owner);
    return timer->active;
}

// After the last timer whose remaining time is not larger, so equal timers keep the order they were started.
static void mavo_event_loop_timer_insert(MavoEventLoop* loop, MavoEventLoopTimer* timer, uint32_t now) {
    uint32_t remaining = mavo_event_loop_timer_remaining(timer, now);
    MavoEventLoopNode* position = loop->timer_list.prev;
    // Searches from the back. With remaining times 10, 20, 30 and a new 20, it stops at the old 20
    // and links behind it; if every other timer has more time left, it ends at the sentinel and
    // the new one goes to the front.
    for (; position != &loop->timer_list; position = position->prev) {
        MavoEventLoopTimer* other = MAVO_EVENT_LOOP_CONTAINER(position, MavoEventLoopTimer, list_node);
        if (mavo_event_loop_timer_remaining(other, now) <= remaining)
            break;
    }
    mavo_event_loop_list_insert_after(position, &timer->list_node);
}

void mavo_event_loop_timers_apply_requests(MavoEventLoop* loop) {
    // One reading serves the whole batch, so timers started in the same pass share a start time.
    uint32_t now = kernel_get_tick_count();
    MavoEventLoopNode* node;
    while ((node = mavo_event_loop_list_front(&loop->timer_queue)) != NULL) {
        // Unlinked before the switch, because a free request releases the memory that holds the
        // node.
        mavo_event_loop_list_remove(node);
        MavoEventLoopTimer* timer = MAVO_EVENT_LOOP_CONTAINER(node, MavoEventLoopTimer, queue_node);
        // The active flag mirrors membership in the timer list. Whatever the request, the timer
        // leaves the list first; a start then sorts it in again under its new interval.
        if (timer->active)
            mavo_event_loop_list_remove(&timer->list_node);
        switch (timer->request) {
        case MavoEventLoopTimerRequestStart:
            timer->active = true;
            timer->interval = timer->next_interval;
            timer->start_time = now;
            timer->request = MavoEventLoopTimerRequestNone;
            mavo_event_loop_timer_insert(loop, timer, now);
            break;
        case MavoEventLoopTimerRequestStop:
            timer->active = false;
            timer->request = MavoEventLoopTimerRequestNone;
            break;
        case MavoEventLoopTimerRequestFree:
            free(timer);
            break;
        default:
            mavo_crash(NULL);
        }
    }
}

// Fires at most one timer per call and returns true if it did. Looking at the front is enough, as
// the list is sorted by remaining time.
bool mavo_event_loop_timers_fire_expired(MavoEventLoop* loop) {
    MavoEventLoopNode* node = mavo_event_loop_list_front(&loop->timer_list);
    if (!node)
        return false;
    MavoEventLoopTimer* timer = MAVO_EVENT_LOOP_CONTAINER(node, MavoEventLoopTimer, list_node);
    uint32_t now = kernel_get_tick_count();
    if (mavo_event_loop_timer_remaining(timer, now) > 0)
        return false;
    // A stop or free queued before the expiry was handled wins: the callback is not run, and the
    // timer stays listed until the request is applied.
    if (timer->request == MavoEventLoopTimerRequestStop || timer->request == MavoEventLoopTimerRequestFree)
        return false;
    mavo_event_loop_list_remove(node);
    if (timer->periodic) {
        // Missed periods are skipped; the phase of the first start stays.
        uint32_t elapsed = now - timer->start_time;
        // Advances by whole periods: start 1000, interval 100 and now 1250 give elapsed 250, so
        // the start becomes 1200 and the next expiry is 1300. The unsigned difference stays right
        // when the tick counter wraps.
        timer->start_time += elapsed / timer->interval * timer->interval;
        mavo_event_loop_timer_insert(loop, timer, now);
    } else {
        // Must be cleared along with the unlinking, or a later request would remove list_node a
        // second time.
        timer->active = false;
    }
    // Called after the rescheduling, so the callback may stop or restart its timer.
    timer->callback(timer->context);
    // The timer still exists here even if its callback freed it, since freeing is only queued.
    return true;
}

// How long the loop may sleep before a timer is due: 0 when the front timer has already expired,
// forever when none is active.
uint32_t mavo_event_loop_timers_wait_time(MavoEventLoop* loop) {
    MavoEventLoopNode* node = mavo_event_loop_list_front(&loop->timer_list);
    if (!node)
        return MavoWaitForever;
    MavoEventLoopTimer* timer = MAVO_EVENT_LOOP_CONTAINER(node, MavoEventLoopTimer, list_node);
    return mavo_event_loop_timer_remaining(timer, kernel_get_tick_count());
}
